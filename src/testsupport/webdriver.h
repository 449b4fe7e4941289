// A headless Chromium for tests, driven over WebDriver: Start runs chromedriver on a port it
// picks and opens one browser session with a fresh profile; the object then navigates, finds
// elements, types and clicks. Every call has a time limit, and the destructor always ends the
// session (which quits Chromium), then chromedriver. Runs as root too (no sandbox).
// Not thread-safe: one thread drives one browser.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "testsupport/test_util.h"

namespace httplib {
class Client;
}

namespace vq::testing {

class HeadlessChromium {
 public:
  static constexpr char kChromium[] = "/usr/bin/chromium";
  static constexpr char kChromedriver[] = "/usr/bin/chromedriver";

  // An error naming what is missing when the programs are not installed.
  static Result<std::unique_ptr<HeadlessChromium>> Start();
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Loads `url` and waits until it has loaded.
  Error Navigate(const std::string& url);
  Result<std::string> CurrentUrl();
  // Waits, within `limit`, until the page's address is no longer `from`, and returns the new one:
  // a form's answer may come after Click has returned, on a busy machine.
  Result<std::string> WaitForUrlOtherThan(const std::string& from, std::chrono::milliseconds limit);
  Result<std::string> Title();
  // The page's markup as the browser has it now (for failure messages).
  std::string Source();
  // The first element matching a CSS selector, as the session's element id.
  Result<std::string> Find(const std::string& css);
  Result<std::string> Text(const std::string& element);
  Error Type(const std::string& element, const std::string& text);
  // Clicks, and waits for a navigation the click starts to load.
  Error Click(const std::string& element);

 private:
  HeadlessChromium();
  Error Launch();
  // One WebDriver request; the answer's "value", or its error.
  Result<Json> Request(const std::string& method, const std::string& target, const Json& body = nullptr);
  // A request about the session: `path` is relative to "/session/<id>".
  Result<Json> Command(const std::string& method, const std::string& path, const Json& body = nullptr);
  void Quit();

  TempDir profile_;
  std::unique_ptr<platform::Process> driver_;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
  int browser_pid_ = 0;
};

}  // namespace vq::testing
