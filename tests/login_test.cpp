// vq login end to end: the built program signs in through a stand-in browser (curl, named by
// $BROWSER) and a stand-in sign-in page of the web app on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "program_runner.h"

namespace vq::e2e {
namespace {

// The web app's command-line sign-in page: it sends the browser on to the callback port it was
// given, with `query` (what the real page does once the user has signed in).
class SignInPage {
 public:
  // Binds the port before the thread starts, so port_ is final once the constructor returns and
  // the URLs can be built straight away. Only the accepting of requests is left to the thread.
  explicit SignInPage(std::string query) : query_(std::move(query)) {
    server_.Get("/cli-auth", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test may be calling Targets(), so both take
      // mu_.
      std::lock_guard lock(mu_);
      targets_.push_back(req.target);
      res.set_redirect("http://127.0.0.1:" + req.get_param_value("port") + "/callback?" + query_);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Reached when listening is over, also when it failed to begin; without it the destructor
      // could wait forever for a server that never runs.
      ended_ = true;
    });
  }
  // Waits until the server is running or has ended before stopping it. A stop that came before
  // listening began could be missed, and the join would then hang.
  ~SignInPage() {
    while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
  }

  // The development API address whose web app is this page ("app.localhost" is loopback).
  std::string APIURL() const { return "http://api.localhost:" + std::to_string(port_); }
  std::string WebAppURL() const { return "http://app.localhost:" + std::to_string(port_); }
  std::vector<std::string> Targets() {
    std::lock_guard lock(mu_);
    return targets_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
  std::mutex mu_;
  // Pasted into the redirect as it stands, so values must already be percent-encoded, as in
  // "gm%40example.com".
  std::string query_;
  std::vector<std::string> targets_;
};

// -L makes curl follow the redirect to vq's callback, without which the login would never finish.
// --noproxy * keeps a proxy set in the environment away from the loopback addresses.
constexpr char kCurlBrowser[] = "curl -sL --noproxy * -o /dev/null";

class VqLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto curl = platform::RunProcess({.argv = {"curl", "--version"}});
    if (!curl.ok() || curl->exit_code != 0) GTEST_SKIP() << "curl is needed as the stand-in browser";
  }

  // Builds the run on the runner's environment but drops any BROWSER and DEFAULT_VQ_LOGIN_ENV
  // inherited from the developer's shell, so a test sees only the values it passes in `extra_env`.
  platform::ProcessSpec Spec(const SignInPage& page, const std::vector<std::string>& args,
                             const std::vector<std::string>& extra_env) {
    platform::ProcessSpec spec;
    spec.argv = {VqProgram()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = runner_.Environment();
    for (auto it = spec.env->begin(); it != spec.env->end();) {
      bool ours = it->starts_with("BROWSER=") || it->starts_with("DEFAULT_VQ_LOGIN_ENV=");
      // erase returns the entry after the removed one, so the iterator moves on only when nothing
      // was erased.
      it = ours ? spec.env->erase(it) : it + 1;
    }
    spec.env->push_back("TOMEKEEP_DEV_API=" + page.APIURL());
    spec.env->insert(spec.env->end(), extra_env.begin(), extra_env.end());
    spec.dir = runner_.work();
    return spec;
  }

  ProgramRun Vq(const SignInPage& page, const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env) {
    auto result = platform::RunProcess(Spec(page, args, extra_env), "", std::chrono::seconds(60));
    EXPECT_TRUE(result.ok()) << result.error().message();
    // A run that could not be completed yields the default exit code of -1, which matches neither
    // outcome the tests expect.
    return result.ok() ? ProgramRun{result->exit_code, result->out, result->err} : ProgramRun{};
  }

  std::string GlobalFile() const { return filepath::Join(runner_.home(), ".vq/config.json"); }

  ProgramRunner runner_;
};

TEST_F(VqLoginTest, DevLoginWritesPrivateCredentials) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"flag", {"login", "--env", "dev"}, {}},
      {"variable", {"login"}, {"DEFAULT_VQ_LOGIN_ENV=dev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::FileSystem::Default().RemoveAll(filepath::Join(runner_.home(), ".vq"));
    // A new page for each case, so the count of one request below covers this login alone.
    SignInPage page("key=tk_secret_42&email=gm%40example.com");
    std::vector<std::string> env = c.env;
    env.push_back(std::string("BROWSER=") + kCurlBrowser);

    ProgramRun r = Vq(page, c.args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Opening browser to log in...\nLogged in as gm@example.com\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(page.Targets().size(), 1u);
    EXPECT_TRUE(page.Targets()[0].starts_with("/cli-auth?port=")) << page.Targets()[0];

    auto data = platform::FileSystem::Default().ReadFile(GlobalFile());
    ASSERT_TRUE(data.ok());
    // The whole text is compared, which fixes the key order, the indentation and the missing final
    // newline, and shows that %40 was decoded to "@".
    EXPECT_EQ(*data,
              "{\n  \"apiKey\": \"tk_secret_42\",\n  \"email\": \"gm@example.com\",\n  \"env\": \"dev\"\n}");
    auto info = platform::FileSystem::Default().Stat(GlobalFile());
    ASSERT_TRUE(info.ok());
    // The mask leaves just the permission bits: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info->mode & 0777, 0600u);
  }
}

TEST_F(VqLoginTest, CallbackWithoutKeyFailsTheCommand) {
  SignInPage page("email=gm%40example.com");
  ProgramRun r = Vq(page, {"login", "--env", "dev"}, {std::string("BROWSER=") + kCurlBrowser});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Opening browser to log in...\n");
  EXPECT_TRUE(r.err.starts_with("Error: login failed: no API key received in callback\n")) << r.err;
  EXPECT_FALSE(platform::FileSystem::Default().Stat(GlobalFile()).ok());
}

TEST_F(VqLoginTest, WithoutABrowserTheAddressIsPrintedAndTheLoginWaits) {
  SignInPage page("key=by-hand&email=gm%40example.com");
  // Started rather than run to its end, because the address must be read and opened while vq is
  // still waiting for the callback.
  auto vq = platform::Process::Start(
      Spec(page, {"login", "--env", "dev"}, {"BROWSER=" + runner_.tmp().Path("no-such-browser")}));
  ASSERT_TRUE(vq.ok());
  std::vector<std::string> lines;
  // Exactly three lines are due before the callback; a fourth ReadLine here would block, as vq
  // prints nothing more until the login completes.
  for (int i = 0; i < 3; ++i) {
    auto line = (*vq)->ReadLine();
    ASSERT_TRUE(line.ok());
    lines.push_back(*line);
  }
  const std::string prefix = "  " + page.WebAppURL() + "/cli-auth?port=";
  EXPECT_EQ(lines[0], "Opening browser to log in...");
  EXPECT_EQ(lines[1], "Could not open browser. Please visit:");
  ASSERT_TRUE(lines[2].starts_with(prefix)) << lines[2];

  // The user opens the printed address by hand.
  auto user =
      platform::RunProcess({.argv = {"curl", "-sL", "--noproxy", "*", "-o", "/dev/null", lines[2].substr(2)}},
                           "", std::chrono::seconds(30));
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->exit_code, 0);
  // The first three lines are already consumed, so only the closing message is left in the output.
  auto rest = (*vq)->Communicate("", std::chrono::seconds(30));
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->exit_code, 0);
  EXPECT_EQ(rest->out, "Logged in as gm@example.com\n");
}

}  // namespace
}  // namespace vq::e2e
