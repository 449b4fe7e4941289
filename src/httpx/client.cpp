/*
 * Sends API requests with retries and turns the answers into text, JSON or errors. The JSON
 * functions all go through `JSONExchange`, which describes how to build the request and leaves the
 * attempts, waits and headers to `Do`. `Do` treats statuses such as 404 as finished responses; it
 * is `JSONExchange` that makes anything but 200 an error. Because a request is rebuilt for each
 * attempt, the callbacks that supply bodies and sinks can run several times per call.
 */
#include "httpx/client.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "base/text.h"

namespace vq::httpx {

namespace {

constexpr int kDefaultMaxAttempts = 5;
constexpr Duration kDefaultBaseBackoff = std::chrono::seconds(1);
constexpr Duration kDefaultMaxTotalWait = std::chrono::seconds(120);
// Caps the growth of the wait at 64 times the base and keeps the shift small when many attempts
// are configured.
constexpr int kMaxBackoffDoublings = 6;

// Built on first use and shared by the clients whose `HTTP` is null; the language makes the
// initialization of a local static thread-safe.
const HttpClient& DefaultHttpClient() {
  static const HttpClient client;
  return client;
}

// The two ways to stop are kept apart because a transport failure past the deadline is reported
// with the number of attempts made.
enum class RetryDecision { kRetry, kLastAttempt, kPastDeadline };

}  // namespace

Result<Response> Client::Do(const std::function<Result<Request>()>& makeReq) const {
  const int max_attempts = MaxAttempts > 0 ? MaxAttempts : kDefaultMaxAttempts;
  const Duration base = BaseBackoff > Duration::zero() ? BaseBackoff : kDefaultBaseBackoff;
  const Duration budget = MaxTotalWait > Duration::zero() ? MaxTotalWait : kDefaultMaxTotalWait;
  const HttpClient& http = HTTP ? *HTTP : DefaultHttpClient();
  auto now = [&] { return Now ? Now() : Clock::now(); };
  // Fixed once before the first attempt, so time spent sending counts against the budget as well
  // as the waits. It is checked only before a wait; an attempt already under way is not cut short
  // by it.
  const Clock::time_point deadline = now() + budget;

  // Sleeps before the next attempt, unless this was the last one or the wait would end past the
  // deadline. `scope` is set for rate-limit waits, which are announced.
  auto retry_step = [&](int attempt, Duration wait, const std::string* scope) {
    // Attempts count from 0, so with 5 allowed, attempt 4 ends here without a pointless sleep.
    if (attempt + 1 >= max_attempts) return RetryDecision::kLastAttempt;
    if (now() + wait > deadline) return RetryDecision::kPastDeadline;
    // Comes after both checks, so a wait is announced only when it will really happen.
    if (scope != nullptr && OnRateLimit) OnRateLimit(*scope, wait);
    if (Sleep) {
      Sleep(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
    return RetryDecision::kRetry;
  };

  Error last;
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    // Built inside the loop because an earlier attempt may have used up a streamed body.
    VQ_ASSIGN_OR_RETURN(Request request, makeReq());
    if (!APIKey.empty()) request.headers.Set("x-api-key", APIKey);
    if (!SyncToken.empty()) request.headers.Set("x-vq-sync-token", SyncToken);
    if (!ClientKind.empty()) request.headers.Set("x-vq-client", ClientKind);

    Result<Response> sent = http.Send(request);
    // With a base of 1 second, the waits after attempts 0 to 3 are 1, 2, 4 and 8 seconds.
    const Duration backoff = base * (int64_t{1} << std::min(attempt, kMaxBackoffDoublings));

    if (!sent.ok()) {
      last = sent.error();
      RetryDecision decision = retry_step(attempt, backoff, nullptr);
      if (decision == RetryDecision::kPastDeadline) {
        return Error::Wrapping(last, fmt::format("after {} attempts: {}", attempt + 1, last.message()));
      }
      if (decision == RetryDecision::kLastAttempt) break;
      continue;
    }

    Response& response = *sent;
    // Must precede the general 5xx branch, which would also match 503 and ignore the server's
    // hint.
    if (response.status == 429 || response.status == 503) {
      RateLimitError limited = parseRateLimitError(response);
      // A daily limit is returned at once, with no wait, notice or further attempt.
      if (limited.Scope == kDailyScope) return limited.ToError();
      last = limited.ToError();
      // A hint of 200 seconds against a budget of 120 fails the deadline check, so the rate-limit
      // error comes back without any sleep.
      RetryDecision decision = retry_step(attempt, chooseWait(limited.RetryAfter, backoff), &limited.Scope);
      if (decision == RetryDecision::kRetry) continue;
      if (decision == RetryDecision::kPastDeadline) return last;
      break;
    }
    if (response.status >= 500 && response.status <= 599) {
      last = Errorf("server error {}: {}", response.status, Truncate(response.body, kErrorBodyLimit));
      RetryDecision decision = retry_step(attempt, backoff, nullptr);
      if (decision == RetryDecision::kRetry) continue;
      if (decision == RetryDecision::kPastDeadline) return last;
      break;
    }
    // `response` is a reference into `sent`, so the move is spelled out to avoid copying the body.
    return std::move(response);
  }
  // Reached when the attempts are used up; `last` then holds the failure of the final one.
  return last;
}

namespace {

// A JSON exchange with APIURL + `path`; `body` puts the body (if any) into each attempt.
Result<std::string> JSONExchange(const Client& client, std::string_view method, std::string_view path,
                                 const std::function<void(Request&)>& body) {
  const std::string url = client.APIURL + std::string(path);
  VQ_ASSIGN_OR_RETURN(Response response, client.Do([&]() -> Result<Request> {
                        Request request;
                        request.method = std::string(method);
                        request.url = url;
                        // An empty function means a request without a body, and then no content
                        // type is set either.
                        if (body) {
                          body(request);
                          request.headers.Set("Content-Type", "application/json");
                        }
                        return request;
                      }));
  // Only 200 passes; another success status such as 204 also becomes an error here.
  if (response.status != 200) {
    return client.ServerError(fmt::format("{} {}", method, path), response.status, response.body);
  }
  return std::move(response.body);
}

}  // namespace

Result<std::string> Client::JSONText(std::string_view method, std::string_view path,
                                     const std::string* body) const {
  if (body == nullptr) return JSONExchange(*this, method, path, nullptr);
  // The request points at the caller's string without copying it, so the string must stay alive
  // and unchanged until the call returns.
  return JSONExchange(*this, method, path, [&](Request& request) { request.borrowed_body = body; });
}

Result<std::string> Client::JSONText(std::string_view method, std::string_view path, int64_t length,
                                     const std::function<BodyReader()>& open) const {
  return JSONExchange(*this, method, path, [&](Request& request) {
    // `open` runs once per attempt, so a retry sends the body from its beginning and not from
    // where the failed attempt stopped.
    request.body_reader = open();
    request.body_length = length;
  });
}

Error Client::JSONStream(std::string_view method, std::string_view path, int64_t length,
                         const std::function<BodyReader()>& open,
                         const std::function<std::function<Error(std::string_view)>()>& sink) const {
  return JSONExchange(*this, method, path, [&](Request& request) {
           request.body_reader = open();
           request.body_length = length;
           // A new sink per attempt lets the caller discard what a broken attempt delivered;
           // carrying on with the old one would mix two answers.
           request.on_body = sink();
           request.on_body_status = 200;
         }).error();
}

Error Client::JSON(std::string_view method, std::string_view path, const Json* payload, Json* out) const {
  // Kept in a local that outlives the exchange, because `JSONText` borrows it.
  const std::string body = payload != nullptr ? Marshal(*payload) : std::string();
  VQ_ASSIGN_OR_RETURN(const std::string text, JSONText(method, path, payload != nullptr ? &body : nullptr));
  // Without `out` the body is not parsed, so malformed JSON in a 200 answer goes unreported.
  if (out == nullptr) return {};
  auto parsed = ParseJson(text);
  // On a parse failure `*out` keeps its earlier value.
  if (!parsed.ok()) return Error::Wrap(parsed.error(), fmt::format("{} {}: bad response", method, path));
  *out = std::move(*parsed);
  return {};
}

Error Client::ServerError(std::string_view kind, int code, std::string_view body) const {
  return ServerErrorFor(APIURL, kind, code, body);
}

// Leaves the sync token, client kind, rate-limit callback, clock and sleeper empty for the caller
// to set if needed.
Client NewClient(std::string apiURL, std::string apiKey) {
  Client client;
  client.APIURL = std::move(apiURL);
  client.APIKey = std::move(apiKey);
  client.HTTP = std::make_shared<HttpClient>(HttpClient::kDefaultTimeout);
  client.MaxAttempts = kDefaultMaxAttempts;
  client.BaseBackoff = kDefaultBaseBackoff;
  client.MaxTotalWait = kDefaultMaxTotalWait;
  return client;
}

Duration chooseWait(Duration serverHint, Duration ownBackoff) {
  const Duration wait = std::max(serverHint, ownBackoff);
  // One generator per thread, so concurrent retries draw numbers without a lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // A wait of 8 seconds gets up to 2 more, giving 8 to 10. The wait must not be negative, as the
  // distribution needs an upper bound of at least 0.
  std::uniform_int_distribution<int64_t> jitter(0, wait.count() / 4);
  return wait + Duration(jitter(random));
}

std::string RateLimitNotice(std::string_view scope, Duration wait) {
  // Halves round away from zero, as the notice has always read.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait + std::chrono::milliseconds(500));
  // A wait of 200 milliseconds rounds to 0 and is raised to 1, while 2.5 seconds shows as 3.
  seconds = std::max(seconds, std::chrono::seconds(1));
  return fmt::format("Rate limited ({}), waiting {} before retry...\n", scope, FormatDuration(seconds));
}

void StderrNotifier(std::string_view scope, Duration wait) {
  std::string notice = RateLimitNotice(scope, wait);
  // The notice already ends in a newline and goes out in a single call.
  std::fwrite(notice.data(), 1, notice.size(), stderr);
}

}  // namespace vq::httpx
