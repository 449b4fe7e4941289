#include "auth/login.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "auth/login_command.h"
#include "auth/loopback_server.h"
#include "httpx/http_client.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/env_guard.h"
#include "testsupport/home_fixture.h"
#include "version/version.h"

namespace vq::auth {
namespace {

httpx::Response Get(const std::string& url, std::string method = "GET") {
  httpx::HttpClient client(std::chrono::seconds(10));
  httpx::Request request;
  request.method = std::move(method);
  request.url = url;
  request.redirects = httpx::Redirects::kFollowed;
  auto response = client.Send(request);
  EXPECT_TRUE(response.ok()) << url << ": " << response.error().message();
  return response.ok() ? *response : httpx::Response{};
}

// The port a sign-in address hands to the web app.
int PortOf(const std::string& auth_url) {
  // The port is the last part of the address, and 6 is the length of "?port=". An address ending
  // in "?port=5000" gives 5000; one without a port gives 0.
  auto at = auth_url.rfind("?port=");
  return at == std::string::npos ? 0 : std::stoi(auth_url.substr(at + 6));
}

// The query is inserted as it stands, so callers must percent-encode it themselves.
std::string CallbackURL(int port, const std::string& query) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback" + (query.empty() ? "" : "?" + query);
}

// The web app's sign-in page, played on loopback: it sends the browser on to the callback with
// `query` (as the real page does once the user has signed in).
class SignInPage {
 public:
  // Runs on the same LoopbackServer class as the login itself, but as a separate server with its
  // own port and path.
  SignInPage() {
    auto server = LoopbackServer::Start(
        "/cli-auth",
        [this](const LoopbackRequest& request) {
          // The handler runs on the server's side while the test may call SetQuery, so both take
          // the mutex around query_.
          std::lock_guard lock(mu_);
          LoopbackResponse response{302, ""};
          // The port comes from the request, as the real page has to learn it, so a login that
          // sent a wrong port would not get its callback.
          response.headers.emplace_back("Location", CallbackURL(std::stoi(request.Param("port")), query_));
          return response;
        },
        nullptr);
    EXPECT_TRUE(server.ok());
    server_ = std::move(*server);
  }
  // The development API address that leads to this page.
  std::string APIURL() const { return "http://api.localhost:" + std::to_string(server_->port()); }
  // The address the login is expected to derive from APIURL: "api" in the host becomes "app" and
  // the port stays.
  std::string WebAppURL() const { return "http://app.localhost:" + std::to_string(server_->port()); }
  void SetQuery(std::string query) {
    std::lock_guard lock(mu_);
    query_ = std::move(query);
  }

 private:
  std::mutex mu_;
  std::string query_ = "key=k-123&email=gm%40example.com";
  // Declared last, so it is destroyed first, while the mutex and the query its handler uses still
  // exist.
  std::unique_ptr<LoopbackServer> server_;
};

// Plays the user's browser. It follows addresses of the stand-in page as a browser would; the
// real service's pages cannot be reached from a test, so for those it goes straight to the
// callback with `query`, as their page would after sign-in.
class FakeBrowser {
 public:
  explicit FakeBrowser(const SignInPage& page) : page_(page) {}

  std::string query = "key=k-123&email=gm%40example.com";
  std::vector<std::string> opened;
  httpx::Response shown;  // what the browser ended with

  // The returned object keeps a pointer to `out` and to this browser, so both must outlive the
  // login.
  LoginIO IO(std::ostream& out) {
    return {&out, [this](const std::string& url) { return Open(url); }};
  }

 private:
  Error Open(const std::string& url) {
    opened.push_back(url);
    shown = Get(url.starts_with(page_.WebAppURL()) ? url : CallbackURL(PortOf(url), query));
    if (shown.status == 0) (void)Get(CallbackURL(PortOf(url), ""));  // end the wait; the test has failed
    return Error();
  }

  const SignInPage& page_;
};

class LoginTest : public config::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    platform::SetEnv("TOMEKEEP_DEV_API", page_.APIURL());
    // Unset, so that a value from the machine running the tests cannot choose the environment.
    env_.Set(std::string(kDefaultLoginEnvVar), std::nullopt);
  }

  std::string GlobalFile() const { return filepath::Join(home_, ".vq/config.json"); }
  std::string LocalFile() const { return filepath::Join(work_, ".vq/config.json"); }
  // The marker text tells an absent file from an empty one in a failed comparison.
  static std::string ReadOr(const std::string& path, std::string missing = "(missing)") {
    auto data = platform::FileSystem::Default().ReadFile(path);
    return data.ok() ? *data : missing;
  }
  // Keeps the permission bits and drops the rest of the mode; 0 when the file cannot be examined.
  static uint32_t ModeOf(const std::string& path) {
    auto info = platform::FileSystem::Default().Stat(path);
    return info.ok() ? (info->mode & 0777) : 0;
  }
  void WriteGlobal(const std::string& json) {
    ASSERT_OK(platform::FileSystem::Default().MkdirAll(filepath::Join(home_, ".vq"), 0700));
    ASSERT_OK(platform::FileSystem::Default().WriteFile(GlobalFile(), json, 0600));
  }

  // Must stay above browser_, which keeps a reference to it.
  SignInPage page_;
  FakeBrowser browser_{page_};
  vq::testing::EnvGuard env_;
  std::ostringstream out_;
};

TEST_F(LoginTest, BrowserBringsTheKeyBackAndItIsStored) {
  ASSERT_OK(RunLoginCommand({config::Location::kGlobal, "dev"}, browser_.IO(out_)));

  ASSERT_EQ(browser_.opened.size(), 1u);
  const std::string& url = browser_.opened[0];
  EXPECT_TRUE(url.starts_with(page_.WebAppURL() + "/cli-auth?port=")) << url;
  EXPECT_GT(PortOf(url), 0);
  // The status and body are those of the callback, reached through the page's redirect.
  EXPECT_EQ(browser_.shown.status, 200);
  EXPECT_EQ(browser_.shown.body, "");
  // The whole output is compared, which also shows that the key is not printed.
  EXPECT_EQ(out_.str(), "Opening browser to log in...\nLogged in as gm@example.com\n");
  EXPECT_EQ(ReadOr(GlobalFile()),
            "{\n  \"apiKey\": \"k-123\",\n  \"email\": \"gm@example.com\",\n  \"env\": \"dev\"\n}");
  // StoredPermissions gives the mode to expect for a file written with 0600, so the check is not
  // tied to one platform's way of storing it.
  EXPECT_EQ(ModeOf(GlobalFile()), platform::StoredPermissions(0600, platform::FileType::kRegular));

  // The callback server is gone once the login has returned.
  httpx::HttpClient client(std::chrono::seconds(2));
  // An HTTP error status would still count as a response, so a failure here means that no server
  // answered.
  EXPECT_FALSE(client.Send({.url = CallbackURL(PortOf(url), "key=late")}).ok());
}

TEST_F(LoginTest, EnvironmentComesFromFlagThenVariableThenStoredChoice) {
  const std::string production = config::WebAppURL(version::APIURLProduction);
  const std::string staging = config::WebAppURL(version::APIURLStaging);
  struct Case {
    std::string name;
    std::optional<std::string> stored_env;  // in the global file before the login
    std::optional<std::string> variable;    // DEFAULT_VQ_LOGIN_ENV
    LoginFlags flags;
    std::string want_web_app;  // empty: the stand-in development page
    std::string want_stored;   // "" means no "env" key
  };
  const Case cases[] = {
      {"flag staging",
       std::nullopt,
       std::nullopt,
       {config::Location::kGlobal, "staging"},
       staging,
       "staging"},
      {"stored staging reused", "staging", std::nullopt, {}, staging, "staging"},
      {"Dev is production", std::nullopt, std::nullopt, {config::Location::kGlobal, "Dev"}, production, ""},
      {"no choice anywhere", std::nullopt, std::nullopt, {}, production, ""},
      {"variable dev", std::nullopt, "dev", {}, "", "dev"},
      {"variable beats stored", "staging", "dev", {}, "", "dev"},
      {"flag beats variable",
       std::nullopt,
       "dev",
       {config::Location::kGlobal, "staging"},
       staging,
       "staging"},
      {"empty variable is unset", "dev", "", {}, "", "dev"},
      {"local reads only the local file",
       "staging",
       std::nullopt,
       {config::Location::kLocal, ""},
       production,
       ""},
  };
  // The cases share one fixture, so each removes both credentials folders and clears the opened
  // addresses first. A file left by the previous case would otherwise act as a stored choice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::FileSystem::Default().RemoveAll(filepath::Join(home_, ".vq"));
    (void)platform::FileSystem::Default().RemoveAll(filepath::Join(work_, ".vq"));
    // The earlier choice goes into the global file even in the local case, which must ignore it
    // and end in production.
    if (c.stored_env)
      WriteGlobal(R"({"apiKey":"old","email":"old@example.com","env":")" + *c.stored_env + "\"}");
    env_.Set(std::string(kDefaultLoginEnvVar), c.variable);
    browser_.opened.clear();

    ASSERT_OK(RunLoginCommand(c.flags, browser_.IO(out_)));
    ASSERT_EQ(browser_.opened.size(), 1u);
    const std::string want = c.want_web_app.empty() ? page_.WebAppURL() : c.want_web_app;
    EXPECT_TRUE(browser_.opened[0].starts_with(want + "/cli-auth?port=")) << browser_.opened[0];
    // A missing file is read as an empty object, so the checks below report the missing key.
    auto saved = config::ConfigFromJson(
        ParseJson(ReadOr(c.flags.where == config::Location::kLocal ? LocalFile() : GlobalFile(), "{}"))
            .value_or(Json::object()));
    ASSERT_OK(saved);
    EXPECT_EQ(saved->Env, c.want_stored);
    EXPECT_EQ(saved->APIKey, "k-123");
  }
}

TEST_F(LoginTest, CallbackWithoutKeyFailsAndStoresNothing) {
  page_.SetQuery("email=gm%40example.com");
  Error err = RunLoginCommand({config::Location::kGlobal, "dev"}, browser_.IO(out_));
  EXPECT_EQ(err.message(), "login failed: no API key received in callback");
  EXPECT_EQ(browser_.shown.status, 400);
  EXPECT_EQ(browser_.shown.body, "Missing key");
  // Compares the first ten characters, the length of "text/plain", so a charset after it does not
  // matter.
  EXPECT_EQ(browser_.shown.headers.Get("Content-Type").substr(0, 10), "text/plain");
  EXPECT_EQ(out_.str(), "Opening browser to log in...\n");
  EXPECT_EQ(ReadOr(GlobalFile()), "(missing)");
}

TEST_F(LoginTest, LocalLoginWritesTheWorkingFolderOnly) {
  // Holds a different key and e-mail, so any write to the global file would change the text
  // compared at the end.
  const std::string global = R"({"apiKey":"global-key","email":"other@example.com"})";
  WriteGlobal(global);
  ASSERT_OK(RunLoginCommand({config::Location::kLocal, "dev"}, browser_.IO(out_)));
  EXPECT_EQ(ReadOr(LocalFile()),
            "{\n  \"apiKey\": \"k-123\",\n  \"email\": \"gm@example.com\",\n  \"env\": \"dev\"\n}");
  EXPECT_EQ(ModeOf(LocalFile()), platform::StoredPermissions(0600, platform::FileType::kRegular));
  EXPECT_EQ(ReadOr(GlobalFile()), global);
}

TEST_F(LoginTest, NewLoginResetsTheRuleset) {
  WriteGlobal(R"({"apiKey":"old","email":"old@example.com","env":"dev","ruleset":"pf2e"})");
  ASSERT_OK(RunLoginCommand({}, browser_.IO(out_)));
  EXPECT_EQ(ReadOr(GlobalFile()),
            "{\n  \"apiKey\": \"k-123\",\n  \"email\": \"gm@example.com\",\n  \"env\": \"dev\"\n}");
}

TEST_F(LoginTest, UnwritableCredentialsFolderFailsTheCommand) {
  // A file where the folder should be.
  ASSERT_OK(platform::FileSystem::Default().WriteFile(filepath::Join(home_, ".vq"), "", 0600));
  // The sign-in itself succeeds here and only the saving fails, so the key is already known to the
  // command when it builds the error.
  Error err = RunLoginCommand({config::Location::kGlobal, "dev"}, browser_.IO(out_));
  EXPECT_TRUE(err.message().starts_with("failed to save credentials: ")) << err.message();
  // The key must not leak into the error text, which users may see or paste elsewhere.
  EXPECT_EQ(err.message().find("k-123"), std::string::npos);
  EXPECT_EQ(out_.str(), "Opening browser to log in...\n");
}

TEST_F(LoginTest, UnopenableBrowserPrintsTheAddressAndKeepsWaiting) {
  std::string opened;
  std::thread user;
  // The callback comes from a second thread while open_url returns an error, so the login has to
  // keep its server running and wait after the failure.
  LoginIO io{&out_, [&](const std::string& url) {
               opened = url;
               // The user copies the address into a browser by hand.
               user = std::thread([url] { (void)Get(CallbackURL(PortOf(url), "key=by-hand&email=")); });
               return Error::New("no browser here");
             }};
  auto result = Login(page_.APIURL(), io);
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  user.join();
  ASSERT_OK(result);
  // The empty e-mail is accepted; only a missing or empty key makes a callback fail.
  EXPECT_EQ(*result, (CallbackResult{"by-hand", ""}));
  EXPECT_EQ(out_.str(),
            "Opening browser to log in...\nCould not open browser. Please visit:\n  " + opened + "\n");
}

// All hits of a case are sent one after another inside open_url, before the login starts to wait.
// The first outcome must therefore be kept until then, and the later hits must not replace it.
TEST_F(LoginTest, FirstCallbackDecidesAndAnyMethodIsAccepted) {
  struct Hit {
    std::string method;
    std::string query;
    // Each reply reflects its own request: in "key then no key" the second hit gets 400 although
    // the login succeeds with "first".
    int want_status;
  };
  struct Case {
    std::string name;
    std::vector<Hit> hits;
    std::string want;  // the key, or the error text
  };
  const Case cases[] = {
      {"post with key", {{"POST", "key=p&email=e%40x", 200}}, "p"},
      {"key then no key", {{"GET", "key=first", 200}, {"GET", "", 400}}, "first"},
      {"no key then key",
       {{"PUT", "email=e", 400}, {"GET", "key=second", 200}},
       "no API key received in callback"},
      {"empty key", {{"GET", "key=&email=e", 400}}, "no API key received in callback"},
      {"encoded key", {{"GET", "key=a%2Bb%20c&email=e", 200}}, "a+b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> statuses;
    int wrong_path_status = 0;
    LoginIO io{&out_, [&](const std::string& url) {
                 // Sent before the hits and carrying a key, so if another path were taken for the
                 // callback, "wrong" would decide the login.
                 wrong_path_status =
                     Get("http://127.0.0.1:" + std::to_string(PortOf(url)) + "/other?key=wrong").status;
                 for (const Hit& hit : c.hits)
                   statuses.push_back(Get(CallbackURL(PortOf(url), hit.query), hit.method).status);
                 return Error();
               }};
    auto result = Login(page_.APIURL(), io);
    // One text covers both outcomes. In "encoded key" the query "a%2Bb%20c" must arrive decoded as
    // "a+b c".
    EXPECT_EQ(result.ok() ? result->APIKey : result.error().message(), c.want);
    // Stops the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(statuses.size(), c.hits.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], c.hits[i].want_status) << i;
    EXPECT_EQ(wrong_path_status, 404);
  }
}


}  // namespace
}  // namespace vq::auth
