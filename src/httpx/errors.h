// The kinds of failure the service reports, as typed payloads of vq::Error, and the
// classification of a non-success response into them.
//
// Callers test for a kind through any wrapping, either by its sentinel (`err.Is(ErrUnauthorized())`)
// or by its payload (`err.As<ContentRejectedError>()`). ToError() makes the Error of a record:
// its message is the record's Text() and it matches the record's sentinels.
// Pure values and functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "httpx/http_client.h"

namespace vq::httpx {

// The rate-limit scope of a daily quota, which is never waited out.
inline constexpr std::string_view kDailyScope = "daily";

// Error texts quote at most this many bytes of a response body.
inline constexpr std::size_t kErrorBodyLimit = 500;

// Sentinels, made once; compare by identity.
const Error& ErrUnauthorized();        // "unauthorized"
const Error& ErrContentRejected();     // "content rejected"
const Error& ErrProjectUnavailable();  // "project unavailable"
const Error& ErrSyncInProgress();      // "sync in progress"
const Error& ErrPlanRequired();        // "plan required"
const Error& ErrRateLimited();         // "rate limited"
const Error& ErrDailyQuota();          // "daily rate-limit quota exceeded"
const Error& ErrProjectNotFound();     // "project not found"

// The API key was refused (401). Message is the body's "error" and is not shown.
struct UnauthorizedError {
  std::string Message;
  std::string Text() const;
  Error ToError() const;
};

// The service refused what was sent (400 or 422 with an error text).
struct ContentRejectedError {
  int Status = 0;
  std::string Message;
  std::string Code;
  std::string Text() const;
  Error ToError() const;
};

// The folder's project is gone for this account (409 "project_unavailable").
struct ProjectUnavailableError {
  std::string Reason;  // "handed_off", "superseded" or another
  std::string ProjectName;
  std::string Message;
  std::string Text() const;
  Error ToError() const;
};

// Another holder has the project's sync lock (409 "sync_in_progress").
struct SyncInProgressError {
  std::string Holder;
  Duration RetryAfter{0};
  std::string Text() const;
  Error ToError() const;
};

// The account's plan does not allow the action (402 "plan_required").
struct PlanRequiredError {
  std::string Feature;
  std::string PlanID;
  std::string Reason;
  std::optional<int64_t> Limit;
  std::optional<int64_t> Used;
  std::string Message;
  std::string BillingURL;  // the web app's billing page, when the API address is known
  std::string Text() const;
  Error ToError() const;
};

// A 429 or 503 that was not (or could no longer be) waited out.
struct RateLimitError {
  int Status = 0;     // 429 or 503
  std::string Scope;  // "daily", "burst", "concurrency" or the service's own
  Duration RetryAfter{0};
  int64_t Limit = 0;
  std::string BodyMessage;
  std::string Text() const;
  Error ToError() const;  // matches ErrRateLimited, and ErrDailyQuota when Scope is "daily"
};

// Classifies a non-success response of the request `kind` ("POST /api/sync/diff") with status
// `code` and body `body`, without a billing link.
Error ServerError(std::string_view kind, int code, std::string_view body);

// The same, giving a plan-required error the billing link derived from `apiURL`.
Error ServerErrorFor(std::string_view apiURL, std::string_view kind, int code, std::string_view body);

// The rate-limit details of a 429 or 503 response (only its first 4096 body bytes are read).
RateLimitError parseRateLimitError(const Response& response);

// The web app's billing page for an API base address ("api." becomes "app."), or "" when the
// address is empty.
std::string BillingURL(std::string_view apiURL);

// `body` cut to `limit` bytes, followed by "…" when it was longer.
std::string Truncate(std::string_view body, std::size_t limit);

}  // namespace vq::httpx
