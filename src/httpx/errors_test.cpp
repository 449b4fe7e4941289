/*
 * Checks the classification of error responses and the reading of rate-limit details on literal
 * statuses, headers and bodies, with no server involved. Two tables hold most cases: one maps a
 * status and body to a message and a sentinel, the other maps a response to the fields of a
 * RateLimitError. The remaining tests look at what the tables leave out: the payload fields, the
 * billing link, the texts of rate-limit errors and the cutting of long bodies.
 */
#include "httpx/errors.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"
#include "version/version.h"

namespace vq::httpx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The request name passed as `kind`. It appears in the plain errors and in the project-not-found
// text, so the expected messages below repeat it.
constexpr std::string_view kDiff = "POST /api/sync/diff";

// Each row gives the full expected message and the one sentinel that may match. Rows that differ
// in a single detail mark the borders between kinds: "Project not found" against "project not
// found", or a 400 with an error text against one without.
TEST(ServerErrorTest, ClassificationTable) {
  struct Case {
    int status;
    std::string body;
    std::string want_text;
    const Error* sentinel;  // the kind it must match, or nullptr for a plain error
  };
  // 100 bytes over the 500 that an error quotes, so the expected text ends in an ellipsis.
  const std::string long_body(600, 'x');
  const Case cases[] = {
      {409, R"({"error":"sync_in_progress","holder":"DESKTOP-7-0a1b","retryAfterMs":2500})",
       "another sync is already running for this project (held by DESKTOP-7-0a1b)", &ErrSyncInProgress()},
      {409, R"({"error":"sync_in_progress"})", "another sync is already running for this project",
       &ErrSyncInProgress()},
      {409, R"({"error":"project_unavailable","reason":"handed_off","projectName":"World"})",
       "this folder's campaign is no longer available to this account Nothing was uploaded. To start a new "
       "campaign here, rename this folder and sync again.",
       &ErrProjectUnavailable()},
      {409, R"({"error":"project_unavailable","reason":"superseded","message":"World moved."})",
       "World moved. Nothing was uploaded. Restore it there to keep it, or run `vq clone` in a new folder to "
       "work on the campaign you took over.",
       &ErrProjectUnavailable()},
      {409, R"({"error":"project_unavailable","reason":"deleted","message":"World was deleted."})",
       "World was deleted.", &ErrProjectUnavailable()},
      // A 409 of another kind is a plain error.
      {409, R"({"error":"conflict"})", "dudez POST /api/sync/diff failed (409): conflict", nullptr},
      {400, R"({"error":"bad path","code":"invalid_path"})", "bad path (invalid_path)",
       &ErrContentRejected()},
      {422, R"({"error":"not an image"})", "not an image", &ErrContentRejected()},
      {400, "oops <b>not json</b>", "dudez POST /api/sync/diff failed (400): oops <b>not json</b>", nullptr},
      {400, R"({"code":"x"})", R"(dudez POST /api/sync/diff failed (400): {"code":"x"})", nullptr},
      {401, R"({"error":"key revoked"})",
       "your saved credentials are no longer valid — run `vq login` to sign in again", &ErrUnauthorized()},
      {401, "not json at all", "your saved credentials are no longer valid — run `vq login` to sign in again",
       &ErrUnauthorized()},
      {404, R"({"error":"Project not found"})", "project not found: POST /api/sync/diff",
       &ErrProjectNotFound()},
      {404, R"({"error":"project not found"})", "dudez POST /api/sync/diff failed (404): project not found",
       nullptr},
      {403, R"({"error":7})", R"(dudez POST /api/sync/diff failed (403): {"error":7})", nullptr},
      {500, long_body, "dudez POST /api/sync/diff failed (500): " + std::string(500, 'x') + "…", nullptr},
      {402, R"({"error":"plan_required","used":3,"limit":3})",
       "This action requires an upgraded plan. (used 3 of 3)", &ErrPlanRequired()},
      // Keys in another case are found as in every record; numbers outside 64 bits read as absent.
      {422, R"({"Error":"not an image","CODE":"bad_type"})", "not an image (bad_type)", &ErrContentRejected()},
      {402, R"({"error":"plan_required","used":1e300,"limit":3.0})", "This action requires an upgraded plan.",
       &ErrPlanRequired()},
      {402, R"({"error":"plan_required","used":18446744073709551615,"limit":3})",
       "This action requires an upgraded plan.", &ErrPlanRequired()},
  };
  for (const auto& c : cases) {
    // Names the row by its body when a check fails.
    SCOPED_TRACE(c.body);
    Error err = ServerError(kDiff, c.status, c.body);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message(), c.want_text);
    // Kinds are found through any wrapping.
    Error wrapped = Error::Wrap(err, "failed to get diff");
    // All eight sentinels are tried on each row, so an error that matches a second kind fails as
    // well. Pointers can be compared because each function returns a reference to the same object
    // every time. In rows with a null sentinel none of the eight may match.
    const Error* kinds[] = {&ErrUnauthorized(),   &ErrContentRejected(), &ErrProjectUnavailable(),
                            &ErrSyncInProgress(), &ErrPlanRequired(),    &ErrRateLimited(),
                            &ErrDailyQuota(),     &ErrProjectNotFound()};
    for (const Error* kind : kinds) EXPECT_EQ(wrapped.Is(*kind), kind == c.sentinel) << kind->message();
  }
}

// The message does not show all that was parsed, so the fields are read through As<>(). Each
// pointer is checked for null first, as the lines after it dereference it.
TEST(ServerErrorTest, PayloadsCarryTheBodyFields) {
  // Wrapped here to show that the payload, like the sentinel, is found beneath an added message.
  Error busy = Error::Wrap(
      ServerError(kDiff, 409, R"({"error":"sync_in_progress","holder":"h","retryAfterMs":2500})"), "sync");
  ASSERT_NE(busy.As<SyncInProgressError>(), nullptr);
  EXPECT_EQ(busy.As<SyncInProgressError>()->Holder, "h");
  // The body gives milliseconds: 2500 must arrive as 2.5 seconds, not as 2500.
  EXPECT_EQ(busy.As<SyncInProgressError>()->RetryAfter, milliseconds(2500));

  Error gone = ServerError(kDiff, 409, R"({"error":"project_unavailable","reason":"r","projectName":"W"})");
  ASSERT_NE(gone.As<ProjectUnavailableError>(), nullptr);
  EXPECT_EQ(gone.As<ProjectUnavailableError>()->ProjectName, "W");
  // A reason without special advice is still kept in the payload as it was sent.
  EXPECT_EQ(gone.As<ProjectUnavailableError>()->Reason, "r");

  // The status is kept in the payload because 400 and 422 share this kind.
  Error rejected = ServerError("upload", 422, R"({"error":"bad","code":"c"})");
  ASSERT_NE(rejected.As<ContentRejectedError>(), nullptr);
  EXPECT_EQ(rejected.As<ContentRejectedError>()->Status, 422);
  EXPECT_EQ(rejected.As<ContentRejectedError>()->Code, "c");

  Error unauthorized = ServerError(kDiff, 401, R"({"error":"key revoked"})");
  ASSERT_NE(unauthorized.As<UnauthorizedError>(), nullptr);
  // The service's own text stays available in the payload although the message leaves it out.
  EXPECT_EQ(unauthorized.As<UnauthorizedError>()->Message, "key revoked");
}

// Has all the fields in one body, so a mix-up in the positional initialization of
// PlanRequiredError, where five members are strings, would show.
TEST(ServerErrorTest, PlanRequiredCarriesTheBillingLinkOfTheApiAddress) {
  // Two adjacent raw strings that the compiler joins into one JSON object; the comma at the end of
  // the first belongs to the JSON.
  const std::string body =
      R"({"error":"plan_required","feature":"projects","planId":"free","reason":"limit","limit":3,"used":3,)"
      R"("message":"Free accounts keep 3 campaigns."})";
  Error err = ServerErrorFor(version::APIURLProduction, kDiff, 402, body);
  const auto* plan = err.As<PlanRequiredError>();
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->Feature, "projects");
  EXPECT_EQ(plan->PlanID, "free");
  EXPECT_EQ(plan->Reason, "limit");
  // Compares an optional with a number: an absent value is unequal to 3, so this also checks that
  // the field was found.
  EXPECT_EQ(plan->Limit, 3);
  EXPECT_EQ(plan->Used, 3);
  std::string link = BillingURL(version::APIURLProduction);
  // The three parts come in a fixed order: the service's message, the counts, then the link on a
  // line of its own.
  EXPECT_EQ(err.message(), "Free accounts keep 3 campaigns. (used 3 of 3)\nUpgrade: " + link);
  EXPECT_TRUE(err.Is(ErrPlanRequired()));

  // Without both counts there is no used-of-limit part; without an address no link.
  Error bare = ServerError(kDiff, 402, R"({"error":"plan_required","limit":3})");
  EXPECT_EQ(bare.message(), "This action requires an upgraded plan.");
}

// Just the leading "api." of the host changes: in the second address the later "api." stays. A
// host without it, such as localhost, keeps its name and port and gains the path.
TEST(ServerErrorTest, BillingURL) {
  EXPECT_EQ(BillingURL("https://api.tomekeep.example"), "https://app.tomekeep.example/billing");
  EXPECT_EQ(BillingURL("https://api.staging.api.example"), "https://app.staging.api.example/billing");
  EXPECT_EQ(BillingURL("http://localhost:3000"), "http://localhost:3000/billing");
  EXPECT_EQ(BillingURL(""), "");
}

// The rows vary one input at a time against the defaults, which are a wait of 5 seconds, a limit
// of 0 and a scope by status. A zero, negative or date-valued Retry-After falls back to 5 seconds,
// and a limit that is not a number to 0.
TEST(RateLimitTest, ParseTable) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string want_scope;
    Duration want_retry;
    int64_t want_limit;
    std::string want_message;
  };
  // In the last row "error" and "scope" lie within the first 4096 bytes, but the cut leaves the
  // padding string open. The body then does not parse, so both fields are lost and the scope is
  // "burst", not "minute".
  const Case cases[] = {
      {503, {}, "", "concurrency", seconds(5), 0, ""},
      {429, {}, "", "burst", seconds(5), 0, ""},
      {429, {{"Retry-After", "90"}, {"X-RateLimit-Limit", "60"}}, "", "burst", seconds(90), 60, ""},
      {429, {{"Retry-After", "0"}}, "", "burst", seconds(5), 0, ""},
      {429, {{"Retry-After", "-3"}}, "", "burst", seconds(5), 0, ""},
      {429, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, "", "burst", seconds(5), 0, ""},
      {429, {{"X-RateLimit-Limit", "lots"}}, "", "burst", seconds(5), 0, ""},
      // The header's scope wins over the body's; the body's wins over the default.
      {429,
       {{"X-RateLimit-Scope", "daily"}},
       R"({"error":"slow","scope":"minute"})",
       "daily",
       seconds(5),
       0,
       "slow"},
      {503, {}, R"({"error":"busy","scope":"project"})", "project", seconds(5), 0, "busy"},
      {429, {}, "<html>busy</html>", "burst", seconds(5), 0, ""},
      // Only the first 4096 bytes are read: a longer body does not decode.
      {429,
       {},
       R"({"error":"slow","scope":"minute","pad":")" + std::string(5000, 'p') + "\"}",
       "burst",
       seconds(5),
       0,
       ""},
  };
  for (const auto& c : cases) {
    // Shortened because one body is over 5000 bytes long.
    SCOPED_TRACE(c.body.substr(0, 60));
    Response response;
    response.status = c.status;
    // Headers go in one by one, so an empty list stands for a response without any.
    for (const auto& [k, v] : c.headers) response.headers.Add(k, v);
    response.body = c.body;
    RateLimitError got = parseRateLimitError(response);
    EXPECT_EQ(got.Status, c.status);
    EXPECT_EQ(got.Scope, c.want_scope);
    EXPECT_EQ(got.RetryAfter, c.want_retry);
    EXPECT_EQ(got.Limit, c.want_limit);
    EXPECT_EQ(got.BodyMessage, c.want_message);
  }
}

// Builds the records directly, so texts and sentinels are checked apart from parsing. The values
// follow the member order: status, scope, wait, limit, body message.
TEST(RateLimitTest, TextsAndKinds) {
  Error burst = RateLimitError{429, "burst", seconds(90), 60, ""}.ToError();
  // The 90 seconds are written as 1m30s, and the limit of 60 does not appear.
  EXPECT_EQ(burst.message(), "rate limited (status=429 scope=burst retry-after=1m30s)");
  EXPECT_TRUE(burst.Is(ErrRateLimited()));
  EXPECT_FALSE(burst.Is(ErrDailyQuota()));

  // Differs from the first record in scope, wait and limit, but the scope alone switches the text
  // and adds the second sentinel.
  Error daily = RateLimitError{429, "daily", seconds(5), 0, ""}.ToError();
  EXPECT_EQ(daily.message(), "daily quota exceeded (daily)");
  EXPECT_TRUE(daily.Is(ErrRateLimited()));
  EXPECT_TRUE(daily.Is(ErrDailyQuota()));
  ASSERT_NE(daily.As<RateLimitError>(), nullptr);
  EXPECT_EQ(daily.As<RateLimitError>()->Scope, "daily");
}

// A text of exactly the limit stays whole. One byte more costs that byte and adds the ellipsis,
// which does not count towards the limit.
TEST(TruncateTest, CutsAtTheLimitWithEllipsis) {
  EXPECT_EQ(Truncate("abc", 3), "abc");
  EXPECT_EQ(Truncate("abcd", 3), "abc…");
  EXPECT_EQ(Truncate("", 3), "");
}

}  // namespace
}  // namespace vq::httpx
