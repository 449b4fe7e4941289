/*
 * Turns a Request into options on a curl easy handle borrowed from the Pool, runs the transfer,
 * and collects the answer in an Exchange on the stack of Send(). While curl_easy_perform runs,
 * curl calls OnHeader, OnBody, OnRead and OnProgress with a pointer to that Exchange; header lines
 * come before body pieces, so the status can decide where the body goes. The handle is reset on
 * its way back to the Pool, before Send() returns, so it keeps no pointer into a finished call.
 * The idle list is the state concurrent calls share, and the mutex of the Pool guards it.
 */
#include "httpx/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "base/unicode.h"
#include "platform/env.h"

namespace vq::httpx {

void Headers::Set(std::string_view name, std::string_view value) {
  // Erasing first means the new field goes to the end, not to the place of the one it replaces.
  std::erase_if(fields_, [&](const auto& field) { return EqualFold(field.first, name); });
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) return value;
  }
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& field) { return EqualFold(field.first, name); });
}

std::string RedactURL(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

namespace {

// Idle handles kept for reuse; more concurrent callers than this simply open extra handles.
constexpr std::size_t kMaxIdleHandles = 16;
// 268,435,456 bytes. It limits only the memory reserved ahead; a longer body still arrives and
// grows by appending.
constexpr uint64_t kMaxReservedBody = uint64_t{256} << 20;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Hosts reached without the proxy of the environment: the user's list plus loopback, which a
// proxy can never reach on our behalf (the local development service, tests).
std::string NoProxyList() {
  std::string list;
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (auto value = platform::GetEnv(name); value && !value->empty()) {
      list = *value + ",";
      break;
    }
  }
  return list + "localhost,127.0.0.1,::1";
}

struct Exchange {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Response response;
  Error sink_error;  // why on_body stopped the transfer
  // -1 is undecided, 0 keeps the body in the response, 1 hands it to on_body.
  int to_sink = -1;  // whether on_body takes this answer's body, once its status is known

  // Decides once per response and caches the result. With on_body_status 200, a 404 gives 0 and
  // its text is kept; with on_body_status 0, any status goes to the sink.
  bool ToSink() {
    if (to_sink < 0) {
      long status = 0;
      if (request->on_body_status != 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      to_sink = request->on_body && (request->on_body_status == 0 || status == request->on_body_status) ? 1 : 0;
    }
    return to_sink == 1;
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->ToSink()) {
    exchange->response.body.append(data, size * count);
    return size * count;
  }
  exchange->sink_error = exchange->request->on_body(std::string_view(data, size * count));
  return exchange->sink_error.ok() ? size * count : 0;  // a short count makes curl stop
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 100 Continue or a followed redirect): forget the last one.
    exchange->response.headers = Headers();
    // The next response may have another status, so the choice made for the previous one must not
    // carry over.
    exchange->to_sink = -1;
    return size * count;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers lands here. The full count must still be returned, since
  // curl takes any other value as a failure.
  if (colon == line.npos) return size * count;
  const std::string_view name = TrimSpace(line.substr(0, colon)), value = TrimSpace(line.substr(colon + 1));
  exchange->response.headers.Add(name, value);
  if (EqualFold(name, "Content-Length") && !exchange->ToSink()) {
    // Room for the whole body at once: a large answer appended piece by piece is copied each time
    // the buffer doubles. A length past any answer of this API is not trusted with memory.
    uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The number must fill the whole value: "12x" parses as 12 but stops early, so nothing is
    // reserved.
    if (ec == std::errc() && end == value.data() + value.size() && length <= kMaxReservedBody) {
      exchange->response.body.reserve(static_cast<size_t>(length));
    }
  }
  return size * count;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  return exchange->request->body_reader(buffer, size * count);
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->request->on_upload_progress(static_cast<int64_t>(sent));
  // Any non-zero value other than curl's own continue code would abort the transfer.
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct HttpClient::Pool {
  std::mutex mu;
  std::vector<CURL*> idle;

  CURL* Take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        // Taking from the back picks the handle returned last, whose connections have had the
        // least time to go stale.
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  void Give(CURL* handle) {
    // Reset clears the options of the last request but keeps its open connections.
    curl_easy_reset(handle);
    // Reset and cleanup run outside the lock, as the handle belongs to this caller alone until it
    // is pushed.
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(handle);
      return;
    }
    curl_easy_cleanup(handle);
  }

  ~Pool() {
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }
};

HttpClient::HttpClient(Duration timeout)
    : timeout_(timeout), no_proxy_(NoProxyList()), pool_(std::make_unique<Pool>()) {
  // Handles are first created in Send(), so this runs before any curl_easy_init of this client.
  GlobalInit();
}

// Defined here because Pool is incomplete in the header, and unique_ptr needs the full type to
// delete it.
HttpClient::~HttpClient() = default;

Result<Response> HttpClient::Send(const Request& request) const {
  CURL* curl = pool_->Take();
  if (curl == nullptr)
    return Errorf("{} {}: cannot start an HTTP request", request.method, RedactURL(request.url));

  Exchange exchange;
  exchange.request = &request;
  exchange.curl = curl;
  char error_text[CURL_ERROR_SIZE] = {};
  const long timeout_ms =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which would not work with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy_.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (request.stall_timeout > Duration::zero()) {
    const auto stall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(request.stall_timeout).count();
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up: 1500 ms gives 2 and 1 ms gives 1, because a time of 0 would turn the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stall_ms + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, static_cast<long>(stall_ms)));
  }
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  if (request.redirects == Redirects::kFollowed) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }

  // An empty POST or PUT counts as having a body, so it still goes out with Content-Length: 0.
  const bool has_body = !request.body.empty() || request.borrowed_body != nullptr || request.body_reader ||
                        request.method == "POST" || request.method == "PUT";
  if (request.method == "GET" && !has_body) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // This changes only the method word; the options below set how the body is sent. A GET with a
    // body also comes here and keeps its name.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body_reader) {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    if (request.method == "PUT") {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_length));
    } else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_length));
    }
  } else if (has_body) {
    const std::string& body = request.borrowed_body != nullptr ? *request.borrowed_body : request.body;
    // curl keeps this pointer without copying, so the string must live until the transfer ends.
    // The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  if (request.on_upload_progress) {
    // curl reports no progress by default, so the callback needs this switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  }

  // curl adds Accept, Expect (large bodies) and a form Content-Type of its own; a request carries
  // exactly the headers its caller set.
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto append = [&](const std::string& line) {
    // curl_slist_append returns the same head for a non-empty list, so it is released first;
    // otherwise reset would free the list it is about to hold.
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers.fields()) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // "Expect:" with nothing after the colon tells curl to leave out its own header of that name.
    if (!request.headers.Has(name)) append(std::string(name) + ":");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Must come before Give(): after that, another thread may already be using the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  pool_->Give(curl);

  // Checked before the curl code, which would report only a generic write error for a stopped
  // sink.
  if (!exchange.sink_error.ok()) return exchange.sink_error;
  if (code != CURLE_OK) {
    std::string_view detail = error_text[0] != '\0' ? std::string_view(error_text) : curl_easy_strerror(code);
    return Errorf("{} {}: {}", request.method, RedactURL(request.url), detail);
  }
  exchange.response.status = static_cast<int>(status);
  return std::move(exchange.response);
}

}  // namespace vq::httpx
