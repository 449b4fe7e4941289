/*
 * Turns failed responses into errors that callers can tell apart. ServerErrorFor reads the body
 * through ErrorBody, picks a record by status and error text, and the record's ToError() joins its
 * text, its fields and its sentinel into one Error. parseRateLimitError stops at the record, so
 * its caller can look at the scope and the wait before making an error of it. Bodies that are not
 * JSON objects are accepted throughout and lead to more general results.
 */
#include "httpx/errors.h"

#include <charconv>

#include "base/json_decode.h"
#include "base/text.h"
#include "config/config.h"

namespace vq::httpx {

// Made on the first call, which C++ guards against concurrent callers, and the same object from
// then on. Matching by identity depends on that, so a sentinel must not be returned by value. The
// functions below work alike.
const Error& ErrUnauthorized() {
  static const Error err = Error::New("unauthorized");
  return err;
}
const Error& ErrContentRejected() {
  static const Error err = Error::New("content rejected");
  return err;
}
const Error& ErrProjectUnavailable() {
  static const Error err = Error::New("project unavailable");
  return err;
}
const Error& ErrSyncInProgress() {
  static const Error err = Error::New("sync in progress");
  return err;
}
const Error& ErrPlanRequired() {
  static const Error err = Error::New("plan required");
  return err;
}
const Error& ErrRateLimited() {
  static const Error err = Error::New("rate limited");
  return err;
}
const Error& ErrDailyQuota() {
  static const Error err = Error::New("daily rate-limit quota exceeded");
  return err;
}
const Error& ErrProjectNotFound() {
  static const Error err = Error::New("project not found");
  return err;
}

namespace {

// Applied before parsing, so a longer JSON body is cut in the middle and its fields are lost
// altogether.
constexpr std::size_t kRateLimitBodyLimit = 4096;
// Stands in for a Retry-After that is missing, zero, negative or not a plain whole number.
constexpr Duration kDefaultRetryAfter = std::chrono::seconds(5);

// An error body as the service writes it: a JSON object whose fields are found as every record's
// are (base/json_decode.h) but read more leniently still: a field of another type reads as absent.
class ErrorBody {
 public:
  // Anything but a JSON object leaves json_ null and decoded_ false. Lookups then find nothing, so
  // ServerErrorFor can ask for fields without checking decoded() first.
  explicit ErrorBody(std::string_view body) {
    auto parsed = ParseJson(body);
    if (parsed.ok() && parsed->is_object()) {
      json_ = std::move(*parsed);
      decoded_ = true;
    }
  }

  bool decoded() const { return decoded_; }

  // An empty result may mean an absent field, one of another type or an empty string; callers
  // treat the three alike. {"error":7} gives "".
  std::string String(std::string_view key) const {
    const Json* value = FindJsonKey(json_, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  }

  // A whole number; one written with a fraction is cut to its integer part.
  std::optional<int64_t> Integer(std::string_view key) const {
    const Json* value = FindJsonKey(json_, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (value->is_number_float()) {
      // Converting a double outside the range of int64 is undefined, so such a value is absent.
      double d = value->get<double>();
      // 2^63 is the first double too large for int64, so the upper bound excludes it. Written as a
      // negated range, the test also turns NaN away, since comparisons with NaN are false. 3.9
      // passes and becomes 3; 1e300 is absent.
      if (!(d > -0x1p63 && d < 0x1p63)) return std::nullopt;
      return static_cast<int64_t>(d);
    }
    // Values written as integers can still be too large: 18446744073709551615 makes the decoder
    // fail, and the field reads as absent instead of wrapping to a negative number.
    JsonDecoder in;
    int64_t n = 0;
    in.Value(*value, n);
    return in.ok() ? std::optional<int64_t>(n) : std::nullopt;
  }

 private:
  Json json_;
  bool decoded_ = false;
};

// The whole text must be one decimal number. "90" gives 90 and "-3" gives -3, while "", " 90",
// "+90", "90s" and a number beyond 64 bits give nothing.
std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string UnauthorizedError::Text() const {
  return "your saved credentials are no longer valid — run `vq login` to sign in again";
}
Error UnauthorizedError::ToError() const { return Error::WithPayload(*this, Text(), {ErrUnauthorized()}); }

std::string ContentRejectedError::Text() const {
  return Code.empty() ? Message : fmt::format("{} ({})", Message, Code);
}
Error ContentRejectedError::ToError() const {
  return Error::WithPayload(*this, Text(), {ErrContentRejected()});
}

// The advice at the end depends on the reason. Any other reason, such as "deleted", leaves the
// message as it is.
std::string ProjectUnavailableError::Text() const {
  std::string text =
      Message.empty() ? "this folder's campaign is no longer available to this account" : Message;
  if (Reason == "handed_off") {
    text += " Nothing was uploaded. To start a new campaign here, rename this folder and sync again.";
  } else if (Reason == "superseded") {
    text +=
        " Nothing was uploaded. Restore it there to keep it, or run `vq clone` in a new folder to work on "
        "the "
        "campaign you took over.";
  }
  return text;
}
Error ProjectUnavailableError::ToError() const {
  return Error::WithPayload(*this, Text(), {ErrProjectUnavailable()});
}

std::string SyncInProgressError::Text() const {
  if (Holder.empty()) return "another sync is already running for this project";
  return fmt::format("another sync is already running for this project (held by {})", Holder);
}
Error SyncInProgressError::ToError() const {
  return Error::WithPayload(*this, Text(), {ErrSyncInProgress()});
}

std::string PlanRequiredError::Text() const {
  std::string text = Message.empty() ? "This action requires an upgraded plan." : Message;
  // Tests whether the counts are present, not their values, so a count of 0 is still shown. With
  // one of the two missing the part is left out.
  if (Used && Limit) text += fmt::format(" (used {} of {})", *Used, *Limit);
  if (!BillingURL.empty()) text += "\nUpgrade: " + BillingURL;
  return text;
}
Error PlanRequiredError::ToError() const { return Error::WithPayload(*this, Text(), {ErrPlanRequired()}); }

// A daily quota is not waited out, so its text leaves out the status and the wait.
std::string RateLimitError::Text() const {
  if (Scope == kDailyScope) return fmt::format("daily quota exceeded ({})", Scope);
  return fmt::format("rate limited (status={} scope={} retry-after={})", Status, Scope,
                     FormatDuration(RetryAfter));
}
Error RateLimitError::ToError() const {
  // Matches both sentinels, so code that tests only for ErrRateLimited catches a daily quota too.
  // Code that treats the two differently has to test for ErrDailyQuota first.
  if (Scope == kDailyScope) return Error::WithPayload(*this, Text(), {ErrRateLimited(), ErrDailyQuota()});
  return Error::WithPayload(*this, Text(), {ErrRateLimited()});
}

// The limit counts bytes of `body`; the ellipsis comes on top, so a cut result is longer than
// `limit`.
std::string Truncate(std::string_view body, std::size_t limit) {
  if (body.size() <= limit) return std::string(body);
  return std::string(body.substr(0, limit)) + "…";
}

std::string BillingURL(std::string_view apiURL) {
  if (apiURL.empty()) return "";
  return config::WebAppURL(apiURL) + "/billing";
}

// The special cases need both a status and an error text, except 401, which is decided by the
// status alone. What matches none of them, such as a 409 with "conflict", falls through to the
// plain errors at the end, which carry no sentinel.
Error ServerErrorFor(std::string_view apiURL, std::string_view kind, int code, std::string_view body) {
  const ErrorBody parsed(body);
  const std::string error = parsed.String("error");

  if (code == 402 && error == "plan_required") {
    return PlanRequiredError{parsed.String("feature"), parsed.String("planId"), parsed.String("reason"),
                             parsed.Integer("limit"),  parsed.Integer("used"),  parsed.String("message"),
                             BillingURL(apiURL)}
        .ToError();
  }
  if (code == 409 && error == "sync_in_progress") {
    return SyncInProgressError{parsed.String("holder"),
                               std::chrono::milliseconds(parsed.Integer("retryAfterMs").value_or(0))}
        .ToError();
  }
  if (code == 409 && error == "project_unavailable") {
    return ProjectUnavailableError{parsed.String("reason"), parsed.String("projectName"),
                                   parsed.String("message")}
        .ToError();
  }
  // Without an error text there is nothing to show as the reason, so {"code":"x"} goes on to the
  // plain error, which quotes the body.
  if ((code == 400 || code == 422) && !error.empty()) {
    return ContentRejectedError{code, error, parsed.String("code")}.ToError();
  }
  if (code == 401) return UnauthorizedError{error}.ToError();
  // The text is compared exactly, capital P included; "project not found" becomes a plain error.
  // Wrapping keeps the sentinel matchable while the message adds the request.
  if (code == 404 && error == "Project not found") {
    return Error::Wrapping(ErrProjectNotFound(), fmt::format("{}: {}", ErrProjectNotFound().message(), kind));
  }
  // The service's own text is given in full; the raw body is used without one, and cut.
  if (!error.empty()) return Errorf("dudez {} failed ({}): {}", kind, code, error);
  return Errorf("dudez {} failed ({}): {}", kind, code, Truncate(body, kErrorBodyLimit));
}

Error ServerError(std::string_view kind, int code, std::string_view body) {
  return ServerErrorFor("", kind, code, body);
}

// Fills each field with a usable value whatever the response holds, so it has no failure result.
RateLimitError parseRateLimitError(const Response& response) {
  RateLimitError err;
  err.Status = response.status;
  auto retry_after = ParseInteger(response.headers.Get("Retry-After"));
  err.RetryAfter =
      retry_after && *retry_after > 0 ? Duration(std::chrono::seconds(*retry_after)) : kDefaultRetryAfter;
  err.Limit = ParseInteger(response.headers.Get("X-RateLimit-Limit")).value_or(0);

  std::string body_scope;
  const ErrorBody body(std::string_view(response.body).substr(0, kRateLimitBodyLimit));
  if (body.decoded()) {
    err.BodyMessage = body.String("error");
    body_scope = body.String("scope");
  }
  // The header comes first, then the body, then a default by status. A 503 with neither is
  // "concurrency", a 429 is "burst".
  err.Scope = response.headers.Get("X-RateLimit-Scope");
  if (err.Scope.empty()) err.Scope = body_scope;
  if (err.Scope.empty()) err.Scope = response.status == 503 ? "concurrency" : "burst";
  return err;
}

}  // namespace vq::httpx
