/*
 * Drives a headless Chromium through chromedriver's WebDriver interface over HTTP. Launch starts
 * the driver, reads the port it chose from its output and opens a session, whose id Command puts
 * into the path of the calls that follow. Request turns a transport failure, a reply that is not
 * JSON or a status other than 200 into an error. Quit ends the session before it kills the driver,
 * because ending it needs the driver.
 */
#include "testsupport/webdriver.h"

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <thread>

#include "base/text.h"
#include "platform/fs.h"
#include "testsupport/timed_read.h"

namespace vq::testing {

namespace {

constexpr auto kDriverStartLimit = std::chrono::seconds(30);
constexpr auto kPageLoadLimit = std::chrono::seconds(30);
// The key under which the WebDriver standard returns an element reference; Find reads the id from
// it.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
// The trailing space matters: Launch expects the port's digits directly after this text.
constexpr std::string_view kListening = "started successfully on port ";

// The profile folder is the caller's own, so runs do not share browser state. Time-outs are in
// milliseconds, so the page load limit becomes 30000. The "normal" strategy makes a navigation
// wait until the page has loaded.
Json Capabilities(const std::string& profile) {
  Json args = Json::array({"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                           "--no-first-run", "--disable-background-networking", "--disable-component-update",
                           "--disable-sync", "--no-proxy-server", "--user-data-dir=" + profile});
  Json options = {{"binary", HeadlessChromium::kChromium}, {"args", args}};
  Json timeouts = {{"pageLoad", std::chrono::milliseconds(kPageLoadLimit).count()}, {"script", 10'000}};
  return {{"capabilities",
           {{"alwaysMatch",
             {{"goog:chromeOptions", options}, {"timeouts", timeouts}, {"pageLoadStrategy", "normal"}}}}}};
}

}  // namespace

HeadlessChromium::HeadlessChromium() = default;

HeadlessChromium::~HeadlessChromium() { Quit(); }

Result<std::unique_ptr<HeadlessChromium>> HeadlessChromium::Start() {
  for (const char* program : {kChromium, kChromedriver}) {
    if (!platform::FileSystem::Default().Stat(program).ok()) {
      return Errorf(
          "{} is missing: install the chromium and chromium-driver packages (scripts/install-deps does)",
          program);
    }
  }
  // When Launch fails, the destructor of this object calls Quit, which ends whatever had been
  // started.
  std::unique_ptr<HeadlessChromium> browser(new HeadlessChromium());
  VQ_TRY(browser->Launch());
  return browser;
}

Error HeadlessChromium::Launch() {
  // The driver's standard error goes to a file, never read while it runs (an unread pipe would
  // stall it once full); when the driver fails to start, the error ends with what it said.
  const std::string err_file = profile_.Path("chromedriver.err");
  platform::ProcessSpec spec;
  // exec replaces the shell with the driver, so killing driver_ hits chromedriver itself and not a
  // shell around it. The paths arrive as $0 and $1 and need no quoting. Port 0 lets the driver
  // choose a free one.
  spec.argv = {"/bin/sh", "-c", "exec \"$0\" --port=0 2>\"$1\"", kChromedriver, err_file};
  spec.stdin_mode = platform::Stdio::kNull;
  spec.stderr_mode = platform::Stdio::kNull;
  VQ_ASSIGN_OR_RETURN(driver_, platform::Process::Start(spec));
  auto failed = [&](const Error& err) {
    auto said = platform::FileSystem::Default().ReadFile(err_file);
    std::string tail = said.ok() ? *said : "";
    constexpr size_t kTail = 2000;
    // Keeps the end, where the last messages are: of 5000 bytes the first 3000 are replaced by
    // "...".
    if (tail.size() > kTail) tail = "..." + tail.substr(tail.size() - kTail);
    return Error::Wrapping(err, fmt::format("chromedriver did not start: {}; its standard error: {}",
                                            err.message(), tail.empty() ? "nothing" : Quote(tail)));
  };
  int port = 0;
  // Other lines before the announcement are skipped. The time limit applies to each line, not to
  // the whole start.
  while (port == 0) {
    auto line = ReadLineWithin(*driver_, kDriverStartLimit);
    if (!line.ok()) return failed(line.error());
    size_t at = line->find(kListening);
    if (at == std::string::npos) continue;
    std::string_view digits = std::string_view(*line).substr(at + kListening.size());
    // from_chars stops at the first character that is not a digit, so "41234." gives 41234.
    // Without digits the port stays 0 and the start fails instead of reading on.
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (port <= 0) return failed(Errorf("named no port: {}", *line));
  }
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
  client_->set_connection_timeout(10, 0);
  // Longer than any page load, which the driver bounds itself.
  client_->set_read_timeout(std::chrono::seconds(kPageLoadLimit + std::chrono::seconds(30)).count(), 0);
  // Calls Request directly, since Command needs a session id and there is none yet.
  VQ_ASSIGN_OR_RETURN(Json session, Request("POST", "/session", Capabilities(profile_.Path("profile"))));
  session_ = session.value("sessionId", "");
  if (session_.empty()) return Errorf("chromedriver opened no session: {}", session.dump());
  // Stays 0 when the driver does not name the process, and Quit then has no browser to signal.
  browser_pid_ = session["capabilities"].value("goog:processID", 0);
  return Error();
}

Result<Json> HeadlessChromium::Command(const std::string& method, const std::string& path, const Json& body) {
  return Request(method, "/session/" + session_ + path, body);
}

Result<Json> HeadlessChromium::Request(const std::string& method, const std::string& target,
                                       const Json& body) {
  // GET and DELETE ignore the body. A POST without one sends "{}", because WebDriver expects a
  // JSON object there.
  httplib::Result res =
      method == "GET" ? client_->Get(target.c_str())
      : method == "DELETE"
          ? client_->Delete(target.c_str())
          : client_->Post(target.c_str(), body.is_null() ? "{}" : body.dump(), "application/json");
  if (!res) return Errorf("webdriver {} {}: {}", method, target, httplib::to_string(res.error()));
  auto reply = ParseJson(res->body);
  if (!reply.ok()) return Errorf("webdriver {} {}: status {}, not JSON", method, target, res->status);
  // WebDriver wraps both outcomes in "value": the result on success, or an object with "error" and
  // "message" on failure.
  Json value = (*reply)["value"];
  if (res->status != 200) {
    return Errorf("webdriver {} {}: {}: {}", method, target, value.value("error", "error"),
                  value.value("message", ""));
  }
  return value;
}

Error HeadlessChromium::Navigate(const std::string& url) {
  VQ_TRY(Command("POST", "/url", {{"url", url}}).error());
  return Error();
}

Result<std::string> HeadlessChromium::CurrentUrl() {
  VQ_ASSIGN_OR_RETURN(Json url, Command("GET", "/url"));
  return url.is_string() ? url.get<std::string>() : "";
}

// Asks every 50 ms. The address is read before the deadline is checked, so even a limit of zero
// gets one look. The first different address ends the wait, even if it is only a stop on the way
// to another page.
Result<std::string> HeadlessChromium::WaitForUrlOtherThan(const std::string& from,
                                                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(std::string url, CurrentUrl());
    if (url != from) return url;
    if (std::chrono::steady_clock::now() >= deadline) {
      return Errorf("the page stayed at {} for {} ms", from, limit.count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<std::string> HeadlessChromium::Title() {
  VQ_ASSIGN_OR_RETURN(Json title, Command("GET", "/title"));
  return title.is_string() ? title.get<std::string>() : "";
}

// On failure the error's message is returned in place of the page, so the caller cannot tell the
// two apart by type.
std::string HeadlessChromium::Source() {
  auto source = Command("GET", "/source");
  if (!source.ok()) return source.error().message();
  return source->is_string() ? source->get<std::string>() : source->dump();
}

// When nothing matches, the driver answers with an error status and Command already fails; the
// check for an empty id covers a reply without the element key. The id belongs to the current page
// and goes stale after a navigation.
Result<std::string> HeadlessChromium::Find(const std::string& css) {
  VQ_ASSIGN_OR_RETURN(Json element, Command("POST", "/element", {{"using", "css selector"}, {"value", css}}));
  std::string id = element.value(kElementKey, "");
  if (id.empty()) return Errorf("no element matches {}", css);
  return id;
}

Result<std::string> HeadlessChromium::Text(const std::string& element) {
  VQ_ASSIGN_OR_RETURN(Json text, Command("GET", "/element/" + element + "/text"));
  return text.is_string() ? text.get<std::string>() : "";
}

Error HeadlessChromium::Type(const std::string& element, const std::string& text) {
  return Command("POST", "/element/" + element + "/value", {{"text", text}}).error();
}

Error HeadlessChromium::Click(const std::string& element) {
  return Command("POST", "/element/" + element + "/click", Json::object()).error();
}

// Clearing session_ and resetting driver_ make a second call do nothing, so the destructor may
// follow an explicit Quit. client_ exists whenever session_ is set, because Launch creates it
// first.
void HeadlessChromium::Quit() {
  if (!session_.empty()) {
    // Ending the session quits Chromium and its helpers; should the driver fail at that, the
    // browser is ended by its process id, which takes its helpers with it.
    if (!Command("DELETE", "").ok() && browser_pid_ > 0) {
      (void)platform::RunProcess({.argv = {"kill", "-TERM", std::to_string(browser_pid_)}}, "",
                                 std::chrono::seconds(10));
    }
    session_.clear();
  }
  // Also reached when Launch failed before a session was opened, so the driver is killed in that
  // case too.
  if (driver_) {
    (void)driver_->Kill();
    (void)driver_->Communicate("", std::chrono::seconds(10));
    driver_.reset();
  }
}

}  // namespace vq::testing
