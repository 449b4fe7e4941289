// HttpClient: one HTTP exchange at a time per call, on libcurl, with a per-attempt time-out.
//
// Send() performs a single request (no retries; the API Client layers those on top) and returns
// the whole response, or an Error for a transport failure (no response). Redirects are not
// followed unless the request asks for it, so headers such as the API key never travel to a host
// named by a redirect. Only http and https URLs are accepted. The proxy settings of the
// environment apply, except to loopback hosts.
//
// Connection reuse: the client keeps a small pool of idle curl easy handles; each Send() borrows
// one, so concurrent callers never share a handle while sequential calls reuse its open
// connections. We chose a pool over a curl share handle because a share handle needs lock
// callbacks around every access and gives no reuse benefit the pool does not already give here.
//
// Thread-safety: Send() may be called from any number of threads at once. Share one HttpClient
// through std::shared_ptr; it is neither copyable nor movable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::httpx {

using Duration = std::chrono::nanoseconds;

// Header fields in the order given; names compare case-insensitively.
class Headers {
 public:
  // Replaces every field named `name` with one field holding `value`.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  // The first value of `name`, or "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

enum class Redirects { kNotFollowed, kFollowed };

// Hands out the next bytes of a request body into `buffer` (at most `size`), returning how many it
// wrote; 0 only once the body is over.
using BodyReader = std::function<size_t(char* buffer, size_t size)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent with its exact length when non-empty or when the method is POST or PUT
  // When set, sent in place of `body` without a copy (a large body rebuilt for every attempt
  // would otherwise be copied each time); it must outlive Send().
  const std::string* borrowed_body = nullptr;
  // When set, sent in place of `body` as it is produced, `body_length` bytes in all: a body of
  // many megabytes that is written from records need never be held whole. The reader starts at
  // the body's beginning; a request built afresh for each attempt takes a fresh one.
  BodyReader body_reader;
  int64_t body_length = 0;
  Redirects redirects = Redirects::kNotFollowed;
  // Called with the number of body bytes sent so far in this attempt, as they go out.
  std::function<void(int64_t sent)> on_upload_progress;
  // When set, the response body is handed over in pieces as it arrives instead of being kept in
  // Response::body (for downloads streamed to a file); error answers then have an empty body too.
  // Returning an Error aborts the exchange, and Send() returns that Error.
  std::function<Error(std::string_view chunk)> on_body;
  // When non-zero, on_body takes only the body of an answer with this status: any other answer
  // keeps its body in Response::body (an API error's text, say).
  int on_body_status = 0;
  // When positive, the exchange fails once no byte has moved for this long (whole seconds,
  // rounded up), connecting included, however long the client's time-out: for downloads that
  // may take long but must not hang.
  Duration stall_timeout{0};
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
};

class HttpClient {
 public:
  static constexpr Duration kDefaultTimeout = std::chrono::seconds(30);

  // `timeout` bounds one exchange: connecting, sending and reading the whole response.
  explicit HttpClient(Duration timeout = kDefaultTimeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Duration timeout() const { return timeout_; }

  Result<Response> Send(const Request& request) const;

 private:
  struct Pool;
  Duration timeout_;
  std::string no_proxy_;
  std::unique_ptr<Pool> pool_;
};

// `url` without its query and fragment, for messages: presigned addresses carry signatures.
std::string RedactURL(std::string_view url);

}  // namespace vq::httpx
