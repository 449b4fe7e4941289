// Client: the one client of the service's API. It adds the identifying headers to every request,
// retries transport failures and 5xx answers with exponential backoff under an overall deadline,
// waits out rate limits (taking the server's hint, with jitter, and telling the user), and turns a
// non-success answer into one of the error kinds of httpx/errors.h.
//
// Thread-safety: Do() and JSON() keep their state in local variables and only read the record,
// so one Client may serve several threads at once. Set SyncToken and ClientKind before sharing
// it. Copies share the underlying HttpClient and its open connections.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "httpx/errors.h"
#include "httpx/http_client.h"

namespace vq::httpx {

using Clock = std::chrono::steady_clock;

struct Client {
  std::string APIURL;  // without a trailing slash; request paths ("/api/...") are appended
  std::string APIKey;  // sent as "x-api-key" when non-empty
  std::shared_ptr<const HttpClient> HTTP;  // carries the per-attempt time-out
  std::string SyncToken;                   // sent as "x-vq-sync-token" when non-empty
  std::string ClientKind;                  // sent as "x-vq-client" when non-empty: "cli", "watch" or "tray"
  int MaxAttempts = 0;                     // attempts per request; 0 or less means 5
  Duration BaseBackoff{0};                 // first retry wait; 0 or less means 1 second
  Duration MaxTotalWait{0};                // budget from the start of a request; 0 or less means 120 seconds
  // Told before each rate-limit wait with the scope and the wait; may be empty.
  std::function<void(std::string_view scope, Duration wait)> OnRateLimit;
  // The clock and sleeper of the retry loop; the steady clock and a real sleep when empty.
  std::function<Clock::time_point()> Now;
  std::function<void(Duration)> Sleep;

  // Sends the request `makeReq` builds, building it afresh for every attempt, and returns the
  // first response that is not retried (anything but 429, 5xx). A makeReq error is returned at
  // once; when retries run out the last failure is returned.
  Result<Response> Do(const std::function<Result<Request>()>& makeReq) const;

  // `method` to APIURL + `path` with `payload` (when given) as a JSON body. Status 200: the body
  // is parsed into `out` when given (an unparseable body is an error naming the request). Any
  // other status: ServerError with the kind "<method> <path>".
  Error JSON(std::string_view method, std::string_view path, const Json* payload, Json* out) const;

  // The same with the body already written as JSON text (none when null), handing back the 200
  // answer's body as it came: for records written and read without a document in between
  // (base/json_text.h), such as a sync diff of 100,000 files.
  Result<std::string> JSONText(std::string_view method, std::string_view path, const std::string* body) const;

  // The same with a body of `length` bytes produced as it is sent: `open` gives a reader from the
  // body's beginning for each attempt.
  Result<std::string> JSONText(std::string_view method, std::string_view path, int64_t length,
                               const std::function<BodyReader()>& open) const;

  // The same, handing the 200 answer's body to the sink `sink` makes for each attempt, a piece at
  // a time as it arrives, instead of keeping it.
  Error JSONStream(std::string_view method, std::string_view path, int64_t length,
                   const std::function<BodyReader()>& open,
                   const std::function<std::function<Error(std::string_view)>()>& sink) const;

  // ServerErrorFor with this client's API address, so a plan-required error has its billing link.
  Error ServerError(std::string_view kind, int code, std::string_view body) const;
};

// A client of `apiURL` with the default time-out (30 seconds per attempt), 5 attempts, a first
// backoff of 1 second and an overall budget of 120 seconds.
Client NewClient(std::string apiURL, std::string apiKey);

// The wait before retrying a rate-limited request: the larger of the two, plus a uniformly random
// jitter between 0 and a quarter of it.
Duration chooseWait(Duration serverHint, Duration ownBackoff);

// Writes "Rate limited (<scope>), waiting <wait> before retry..." to standard error, with the
// wait rounded to whole seconds and at least 1 second.
void StderrNotifier(std::string_view scope, Duration wait);

// The notice StderrNotifier writes, for callers that show it elsewhere.
std::string RateLimitNotice(std::string_view scope, Duration wait);

}  // namespace vq::httpx
