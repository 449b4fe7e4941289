// vq login end to end with a real browser: the built tomekeep-server serves the sign-in page,
// the built vq hands its sign-in address to a stand-in $BROWSER that passes it on to the test,
// and headless Chromium (over WebDriver) fills in the page and follows the service's redirect
// to vq's callback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "program_runner.h"
#include "server_process.h"
#include "testsupport/webdriver.h"

namespace vq::e2e {
namespace {

// Each wait gets its own full allowance of this length; it is not a budget for the whole test.
constexpr auto kLimit = std::chrono::seconds(60);

// Waits, within `kLimit`, for the stand-in browser to write the address it was asked to open.
std::string WaitForAddress(const std::string& file) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto data = platform::FileSystem::Default().ReadFile(file);
    // The script ends each address with a newline, so a line without one may be half written and
    // is polled again, as is a file that can't be read yet. The newline itself is not returned.
    if (data.ok() && data->find('\n') != std::string::npos) return data->substr(0, data->find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On a timeout the caller gets an empty address, which then fails its check of the address
  // prefix.
  return "";
}

// Gives the HTTP status the service answers for this key, or -1 when no response came at all, so a
// broken connection can't pass for a status.
int ProjectsStatus(int port, const std::string& key) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(30, 0);
  auto res = cli.Get("/api/sync/projects", {{"x-api-key", key}});
  return res ? res->status : -1;
}

// Makes the account the browser signs in to, with its password, as the operator would.
void AddAccount(const std::string& data_dir, const std::string& email, const std::string& password_file) {
  platform::ProcessSpec spec;
  spec.argv = {ServerProgram(),   "account",     "add",    email,
               "--password-file", password_file, "--data", data_dir};
  spec.stdin_mode = platform::Stdio::kNull;
  auto process = platform::Process::Start(spec);
  ASSERT_OK(process);
  // Waiting for the command to exit means the account is in the data folder before the test starts
  // a server on that folder.
  auto done = (*process)->Communicate("", kLimit);
  ASSERT_OK(done);
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_TRUE(done->out.starts_with("tk_")) << done->out;
}

TEST(SigninBrowserTest, VqLoginSignsInThroughChromium) {
  ProgramRunner runner;
  const std::string password = "a ranger's long secret";
  // The file ends in a newline but the browser types the password without one, so signing in works
  // only if that newline is not taken as part of the password.
  AddAccount(runner.tmp().Path("data"), "ranger@example.com",
             runner.tmp().Write("password", password + "\n"));
  ServerProcess server(runner.tmp().Path("data"));
  ASSERT_GT(server.port(), 0);
  auto chromium = testing::HeadlessChromium::Start();
  ASSERT_OK(chromium) << "the browser sign-in test needs Debian's chromium and chromium-driver";

  // The stand-in browser only passes the address on; Chromium opens it below.
  const std::string addresses = runner.tmp().Path("addresses");
  // The script appends its first argument as one line and exits. Passing the address through %s
  // keeps any percent signs in it from being read as a format.
  const std::string browser =
      runner.tmp().Write("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + addresses + "'\n");
  ASSERT_OK(platform::FileSystem::Default().Chmod(browser, 0755));

  platform::ProcessSpec spec;
  spec.argv = {VqProgram(), "login", "--env", "dev"};
  spec.env = runner.Environment();
  // Inherited values are dropped first, so the developer's own browser or login environment can't
  // compete with what the test sets.
  std::erase_if(*spec.env, [](const std::string& entry) {
    return entry.starts_with("BROWSER=") || entry.starts_with("DEFAULT_VQ_LOGIN_ENV=");
  });
  spec.env->push_back("TOMEKEEP_DEV_API=http://api.localhost:" + std::to_string(server.port()));
  spec.env->push_back("BROWSER=" + browser);
  spec.dir = runner.work();
  spec.stdin_mode = platform::Stdio::kNull;
  // vq is left running here: it has to receive the callback while the browser works, so its exit
  // is awaited only after the page has landed.
  auto vq = platform::Process::Start(spec);
  ASSERT_OK(vq);

  const std::string address = WaitForAddress(addresses);
  const std::string page_prefix = "http://app.localhost:" + std::to_string(server.port()) + "/cli-auth?port=";
  ASSERT_TRUE(address.starts_with(page_prefix)) << "vq asked the browser to open " << Quote(address);
  // What follows the prefix is vq's callback port: an address ending in "/cli-auth?port=53124"
  // gives "53124", which the landing address must contain.
  const std::string callback_port = address.substr(page_prefix.size());

  testing::HeadlessChromium& page = **chromium;
  ASSERT_OK(page.Navigate(address));
  auto title = page.Title();
  ASSERT_OK(title);
  EXPECT_EQ(*title, "Sign in to Tomekeep");
  auto email = page.Find("input[name=email]");
  ASSERT_OK(email);
  ASSERT_OK(page.Type(*email, "ranger@example.com"));
  auto password_field = page.Find("input[name=password]");
  ASSERT_OK(password_field);
  ASSERT_OK(page.Type(*password_field, password));
  auto button = page.Find("form button[type=submit]");
  ASSERT_OK(button);
  auto label = page.Text(*button);
  ASSERT_OK(label);
  EXPECT_EQ(*label, "Sign in");
  ASSERT_OK(page.Click(*button));

  // The click starts a form post and a redirect, so the test waits until the browser has left the
  // sign-in address.
  auto landed = page.WaitForUrlOtherThan(address, kLimit);
  ASSERT_OK(landed) << page.Source();
  EXPECT_TRUE(landed->starts_with("http://127.0.0.1:" + callback_port + "/callback?key=tk_"))
      << *landed << " shows:\n"
      << page.Source();

  auto done = (*vq)->Communicate("", kLimit);
  ASSERT_OK(done);
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(done->out, "Opening browser to log in...\nLogged in as ranger@example.com\n");
  const std::string credentials = filepath::Join(runner.home(), ".vq/config.json");
  auto info = platform::FileSystem::Default().Stat(credentials);
  ASSERT_OK(info);
  // The mask drops the file type bits and leaves the permissions: the saved key may be read and
  // written by its owner only.
  EXPECT_EQ(info->mode & 0777, 0600u);
  auto text = platform::FileSystem::Default().ReadFile(credentials);
  ASSERT_OK(text);
  auto saved = ParseJson(*text);
  ASSERT_OK(saved);
  // A missing field reads as an empty string, so the prefix check below fails and prints the file.
  const std::string key = saved->value("apiKey", "");
  EXPECT_TRUE(key.starts_with("tk_")) << *text;
  EXPECT_EQ(saved->value("email", ""), "ranger@example.com");
  EXPECT_EQ(saved->value("env", ""), "dev");
  EXPECT_EQ(ProjectsStatus(server.port(), key), 200);
  // One extra character must turn the 200 into a 401, which shows that the endpoint really checks
  // the key.
  EXPECT_EQ(ProjectsStatus(server.port(), key + "x"), 401);

  // Stopping ends the server and hands over its log, so this comes after the last request.
  const std::string log = server.Stop();
  EXPECT_NE(log.find("POST /cli-auth 303"), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos) << "the server logged the key";
  EXPECT_EQ(log.find(password), std::string::npos) << "the server logged the password";
}

}  // namespace
}  // namespace vq::e2e
