/*
 * Runs the client's retry, rate-limit, streaming and error handling against a scripted local
 * server. A ScriptedServer answers requests in the order of its script, and its last answer serves
 * the requests after that, so one scripted 500 is enough for five attempts. In most tests FakeTime
 * replaces the client's clock, sleep and rate-limit callback: a wait then takes no real time but
 * still moves the clock the client measures its deadline by. The tests then compare what the
 * server received, which waits were taken and which error came back. The last two tests call the
 * wait and notice functions directly, without a server.
 */
#include "httpx/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"
#include "version/version.h"

namespace vq::httpx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ScriptedResponse;
using testing::ScriptedServer;

// Shared by the tests that send a key; TheKeyNeverAppearsInErrors searches error messages for
// exactly this text.
constexpr std::string_view kKey = "sk-test-4f9a2b";

// A clock that only moves when the client sleeps, and a record of what was announced.
struct FakeTime {
  // An hour past the clock's epoch, so the current time differs from a default-made time_point.
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  std::vector<Duration> sleeps;
  std::vector<std::pair<std::string, Duration>> notices;

  // The hooks capture this object's address, so it must stay in place and outlive the client's
  // calls. The tests declare it before the client for that reason.
  void Install(Client& client) {
    client.Now = [this] { return now; };
    // Recording and advancing belong together: without the advance no fake time would pass, and
    // the tests in which a deadline refuses a wait would not reach it.
    client.Sleep = [this](Duration d) {
      sleeps.push_back(d);
      now += d;
    };
    client.OnRateLimit = [this](std::string_view scope, Duration wait) { notices.emplace_back(scope, wait); };
  }
};

// The hooks refer to `time`, not to the client, so the client may be returned by value after they
// are installed.
Client TestClient(const ScriptedServer& server, FakeTime& time) {
  Client client = NewClient(server.URL(), std::string(kKey));
  time.Install(client);
  return client;
}

// Passes no place for an answer, so a test using this sees just the resulting error and the
// traffic it caused.
Error PostDiff(const Client& client) {
  Json payload = {{"projectName", "World"}, {"files", Json::array()}};
  return client.JSON("POST", "/api/sync/diff", &payload, nullptr);
}

// Five attempts have four waits between them, 1 + 2 + 4 + 8 = 15 seconds, and none after the last.
// These waits are compared exactly, as they carry no jitter, unlike those after a rate limit. The
// 600-byte body is quoted up to its first 500 bytes.
TEST(ClientTest, ServerErrorIsRetriedFiveTimesWithDoublingWaits) {
  ScriptedServer server({{500, std::string(600, 'e')}});
  FakeTime time;
  Client client = TestClient(server, time);

  Error err = PostDiff(client);
  EXPECT_EQ(err.message(), "server error 500: " + std::string(500, 'e') + "…");
  EXPECT_EQ(server.RequestCount(), 5u);
  EXPECT_EQ(time.sleeps, (std::vector<Duration>{seconds(1), seconds(2), seconds(4), seconds(8)}));
  EXPECT_TRUE(time.notices.empty());
}

// The first call takes two requests, the 502 and its retry. The second call gets the repeated 200
// at once, which makes three in all. The first two have no payload and the third has one.
TEST(ClientTest, EveryAttemptIsBuiltAfreshWithTheSameHeadersAndBody) {
  ScriptedServer server({{502, "bad gateway"}, {200, R"({"projectId":"p1"})"}});
  FakeTime time;
  Client client = TestClient(server, time);
  client.SyncToken = "tok-1";
  client.ClientKind = "watch";

  Json out;
  ASSERT_OK(client.JSON("POST", "/api/sync/diff", nullptr, &out));
  EXPECT_EQ(out["projectId"], "p1");
  Json payload = {{"projectName", "World"}};
  ASSERT_OK(client.JSON("POST", "/api/sync/diff", &payload, nullptr));

  // The headers are checked on all three requests, so one that was set on the first attempt but
  // lost on the retry would show.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/sync/diff");
    EXPECT_EQ(request.Header("x-api-key"), kKey);
    EXPECT_EQ(request.Header("x-vq-sync-token"), "tok-1");
    EXPECT_EQ(request.Header("x-vq-client"), "watch");
  }
  // No payload: no body and no content type, on the retry too.
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
  EXPECT_EQ(requests[2].body, R"({"projectName":"World"})");
  EXPECT_EQ(requests[2].Header("Content-Type"), "application/json");
}

// A body reader can be read through once. The client therefore has to call the factory again for
// each attempt; reusing the first reader would leave the retry with nothing to send.
TEST(ClientTest, AProducedBodyStartsAfreshForEveryAttempt) {
  ScriptedServer server({{502, "bad gateway"}, {200, R"({"projectId":"p1"})"}});
  FakeTime time;
  Client client = TestClient(server, time);
  // 32 + 100000 + 2 = 100034 bytes. At no more than 1000 bytes a read, this takes at least 101
  // reads, so the client has to keep asking until the body is complete.
  const std::string text = R"({"projectName":"World","files":[)" + std::string(100000, ' ') + "]}";
  int opened = 0;
  auto answer = client.JSONText("POST", "/api/sync/diff", static_cast<int64_t>(text.size()), [&]() -> BodyReader {
    ++opened;
    // `at` lives in the closure, so each opened reader starts at byte 0. At the end of the text
    // copy() returns 0, which tells the client there is no more.
    return [&text, at = size_t{0}](char* buffer, size_t size) mutable {
      const size_t n = text.copy(buffer, std::min<size_t>(size, 1000), at);
      at += n;
      return n;
    };
  });
  ASSERT_OK(answer);
  EXPECT_EQ(*answer, R"({"projectId":"p1"})");
  EXPECT_EQ(opened, 2);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body, text);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("x-api-key"), kKey);
  }
}

// The sink factory appends an empty string for each sink it opens, so the vector shows both how
// many sinks were opened and what each received.
TEST(ClientTest, AStreamedAnswerGoesToAFreshSinkForEveryAttempt) {
  const std::string answer = R"({"projectId":"p1","serverFiles":[)" + std::string(100000, ' ') + "]}";
  ScriptedServer server({{502, "bad gateway"}, {200, answer}, {409, R"({"error":"sync_in_progress"})"}});
  FakeTime time;
  Client client = TestClient(server, time);
  const std::string text = R"({"projectName":"World"})";
  auto open = [&]() -> BodyReader {
    return [&text, at = size_t{0}](char* buffer, size_t size) mutable {
      const size_t n = text.copy(buffer, size, at);
      at += n;
      return n;
    };
  };
  std::vector<std::string> sinks;
  auto sink = [&]() -> std::function<Error(std::string_view)> {
    sinks.emplace_back();
    // Captures the vector, not the new string: a later emplace_back may move the strings, and a
    // reference to one would then dangle.
    return [&sinks](std::string_view piece) {
      sinks.back() += piece;
      return Error();
    };
  };
  ASSERT_OK(client.JSONStream("POST", "/api/sync/diff", static_cast<int64_t>(text.size()), open, sink));
  EXPECT_EQ(sinks, (std::vector<std::string>{"", answer}));  // the gateway's text went to no sink

  // An error answer is the usual error, its text read from the answer.
  Error busy = client.JSONStream("POST", "/api/sync/diff", static_cast<int64_t>(text.size()), open, sink);
  EXPECT_TRUE(busy.Is(ErrSyncInProgress())) << busy.message();
}

// An empty key and the unset token and client kind must leave their headers out altogether, not
// send them with empty values. The missing payload does the same for Content-Type.
TEST(ClientTest, EmptyIdentityFieldsSendNoHeaders) {
  ScriptedServer server({{200, "{}"}});
  Client client = NewClient(server.URL(), "");
  ASSERT_OK(client.JSON("GET", "/api/sync/projects", nullptr, nullptr));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  for (const char* name : {"x-api-key", "x-vq-sync-token", "x-vq-client", "Content-Type"}) {
    EXPECT_FALSE(requests[0].HasHeader(name)) << name;
  }
}

// The wait is the larger of the server's hint and the client's own backoff, plus up to a quarter:
// 90 to 112.5 seconds here. One such wait fits the client's total and a second does not, so there
// are two requests, one sleep and one notice.
TEST(ClientTest, RateLimitHintBeyondTheDeadlineEndsAfterOneNotice) {
  ScriptedServer server({{429, R"({"error":"slow down"})", {{"Retry-After", "90"}}}});
  FakeTime time;
  Client client = TestClient(server, time);

  Error err = PostDiff(client);
  ASSERT_EQ(time.notices.size(), 1u);
  EXPECT_EQ(time.notices[0].first, "burst");
  Duration wait = time.notices[0].second;
  EXPECT_GE(wait, seconds(90));
  EXPECT_LE(wait, milliseconds(112500));
  // The announced wait is the one slept, jitter included.
  EXPECT_EQ(time.sleeps, std::vector<Duration>{wait});
  EXPECT_EQ(server.RequestCount(), 2u);

  EXPECT_TRUE(err.Is(ErrRateLimited()));
  EXPECT_FALSE(err.Is(ErrDailyQuota()));
  const auto* limited = err.As<RateLimitError>();
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(limited->Status, 429);
  // The error keeps the server's plain 90 seconds, not the jittered wait, and so its text says
  // 1m30s.
  EXPECT_EQ(limited->RetryAfter, seconds(90));
  EXPECT_EQ(limited->BodyMessage, "slow down");
  EXPECT_EQ(err.message(), "rate limited (status=429 scope=burst retry-after=1m30s)");
}

// The scope header alone decides this. The hour in Retry-After is neither slept nor announced, and
// the error matches both the general rate-limit kind and the daily one.
TEST(ClientTest, DailyQuotaIsReturnedAtOnce) {
  ScriptedServer server({{429, "{}", {{"X-RateLimit-Scope", "daily"}, {"Retry-After", "3600"}}}});
  FakeTime time;
  Client client = TestClient(server, time);

  Error err = PostDiff(client);
  EXPECT_EQ(err.message(), "daily quota exceeded (daily)");
  EXPECT_TRUE(err.Is(ErrRateLimited()));
  EXPECT_TRUE(err.Is(ErrDailyQuota()));
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_TRUE(time.sleeps.empty());
  EXPECT_TRUE(time.notices.empty());
}

// With no Retry-After the hint is 5 seconds, which is larger than the first backoff of 1 second. A
// quarter of jitter takes it to 6.25 seconds at most. The scope "concurrency" comes from the 503
// status.
TEST(ClientTest, UnavailableWithoutHeadersWaitsFiveSecondsThenSucceeds) {
  ScriptedServer server({{503, "", {}, "text/plain"}, {200, R"({"ok":true})"}});
  FakeTime time;
  Client client = TestClient(server, time);

  Json out;
  ASSERT_OK(client.JSON("POST", "/api/sync/upload-batch", nullptr, &out));
  EXPECT_EQ(out["ok"], true);
  ASSERT_EQ(time.notices.size(), 1u);
  EXPECT_EQ(time.notices[0].first, "concurrency");
  EXPECT_GE(time.notices[0].second, seconds(5));
  EXPECT_LE(time.notices[0].second, milliseconds(6250));
}

// A notice announces a wait, so the attempt that ends the call must not give one.
TEST(ClientTest, RateLimitAfterLastAttemptIsReturnedWithoutNotice) {
  ScriptedServer server({{503, ""}});
  FakeTime time;
  Client client = TestClient(server, time);
  client.MaxAttempts = 2;

  Error err = PostDiff(client);
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(time.notices.size(), 1u);  // before the second attempt only
  EXPECT_EQ(err.message(), "rate limited (status=503 scope=concurrency retry-after=5s)");
}

// One request and no sleep for each of these statuses. The bodies also take different paths
// through the classification: ignored for 401, quoted raw for 400, and read as JSON for 404 and
// 409.
TEST(ClientTest, ClientErrorsAreNeverRetried) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {401, "whatever", "your saved credentials are no longer valid — run `vq login` to sign in again"},
      {400, "not json", "dudez POST /api/sync/diff failed (400): not json"},
      {404, R"({"error":"Project not found"})", "project not found: POST /api/sync/diff"},
      {409, R"({"error":"sync_in_progress","holder":"h"})",
       "another sync is already running for this project (held by h)"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({{c.status, c.body}});
    FakeTime time;
    Error err = PostDiff(TestClient(server, time));
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(server.RequestCount(), 1u) << c.status;
    EXPECT_TRUE(time.sleeps.empty());
  }
}

// Do() hands back the 402 as a response, not as an error; turning it into one is a separate step.
// That lets the test classify the same body with a client of another address and see the link
// follow that address.
TEST(ClientTest, PlanRequiredLinksToTheBillingPageOfTheClientsAddress) {
  ScriptedServer server({{402, R"({"error":"plan_required","limit":3,"used":3})"}});
  Client client = NewClient(server.URL(), std::string(kKey));
  Json out;
  auto response = client.Do([&]() -> Result<Request> {
    Request request;
    request.method = "POST";
    request.url = server.URL() + "/api/sync/diff";
    return request;
  });
  ASSERT_OK(response);
  ASSERT_EQ(response->status, 402);

  // The answer classified with the production address, as a signed-in client has it.
  Client production = NewClient(version::APIURLProduction, std::string(kKey));
  Error err = production.ServerError("POST /api/sync/diff", response->status, response->body);
  EXPECT_EQ(err.message(), "This action requires an upgraded plan. (used 3 of 3)\nUpgrade: " +
                               BillingURL(version::APIURLProduction));
  EXPECT_NE(err.message().find("://app."), std::string::npos);
  EXPECT_TRUE(err.Is(ErrPlanRequired()));
}

// The inner scope destroys the server and keeps its address, so connecting there fails. Three
// attempts have waits of 1 and 2 seconds between them, as after a server error.
TEST(ClientTest, TransportFailuresRetryThenReportTheAttempts) {
  std::string dead_url;
  {
    ScriptedServer gone;
    dead_url = gone.URL();
  }
  FakeTime time;
  Client client = NewClient(dead_url, std::string(kKey));
  time.Install(client);
  client.MaxAttempts = 3;

  // Attempts used up: the transport error as it is.
  Error err = PostDiff(client);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.message().starts_with("POST " + dead_url + "/api/sync/diff: ")) << err.message();
  EXPECT_EQ(time.sleeps, (std::vector<Duration>{seconds(1), seconds(2)}));

  // The deadline refuses the second wait: the error says how many attempts were made.
  time.sleeps.clear();
  client.MaxAttempts = 5;
  // The first wait of 1 second fits into 2. The next would be 2 more, 3 in total, so the client
  // stops after its second attempt although five are allowed.
  client.MaxTotalWait = seconds(2);
  err = PostDiff(client);
  EXPECT_TRUE(err.message().starts_with("after 2 attempts: POST " + dead_url + "/api/sync/diff: "))
      << err.message();
  EXPECT_EQ(time.sleeps, std::vector<Duration>{seconds(1)});
}

// A request that cannot be built is a local failure: nothing reaches the server, the builder is
// not called again, and its error comes back without added text.
TEST(ClientTest, MakeRequestFailureIsReturnedAtOnce) {
  ScriptedServer server({{200, "{}"}});
  FakeTime time;
  Client client = TestClient(server, time);
  int calls = 0;
  auto result = client.Do([&]() -> Result<Request> {
    ++calls;
    return Error::New("open a.png: permission denied");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "open a.png: permission denied");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The fake clock does not cover this timeout: the HTTP client's 200 milliseconds pass in real
// time, far below the server's 20-second delay. A single attempt keeps the test short.
TEST(ClientTest, HangingServerIsCutByThePerAttemptTimeout) {
  ScriptedServer server({{200, "{}", {}, "application/json", seconds(20)}});
  FakeTime time;
  Client client = TestClient(server, time);
  client.HTTP = std::make_shared<HttpClient>(milliseconds(200));
  client.MaxAttempts = 1;

  Error err = PostDiff(client);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("timed out"), std::string::npos) << err.message();
  EXPECT_EQ(server.RequestCount(), 1u);
}

// A body that fails to decode is named by method and path, while a transport failure is named by
// the full URL.
TEST(ClientTest, BadResponseBodiesNameTheRequest) {
  ScriptedServer server({{200, "<html>maintenance</html>", {}, "text/html"}});
  Client client = NewClient(server.URL(), std::string(kKey));
  Json out;
  Error err = client.JSON("POST", "/api/sync/diff", nullptr, &out);
  EXPECT_TRUE(err.message().starts_with("POST /api/sync/diff: bad response: invalid JSON: "))
      << err.message();
  // With nowhere to decode into, the body is read and dropped.
  EXPECT_OK(client.JSON("POST", "/api/sync/diff", nullptr, nullptr));
}

// The status is 200, but the body breaks off after 10 bytes. That counts as a failed attempt and
// not as bad JSON, hence the full URL in the message and the second request. `out` must stay null,
// without a partial value.
TEST(ClientTest, TruncatedBodyIsARetriedTransportFailure) {
  ScriptedResponse cut(200, R"({"projectId":"p1","serverFiles":[]})");
  cut.cut_after = 10;
  ScriptedServer server({cut});
  FakeTime time;
  Client client = TestClient(server, time);
  client.MaxAttempts = 2;
  Json out;
  Error err = client.JSON("POST", "/api/sync/diff", nullptr, &out);
  EXPECT_TRUE(err.message().starts_with("POST " + server.URL() + "/api/sync/diff: ")) << err.message();
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_TRUE(out.is_null());
}

// The threads share one const client, 8 x 25 = 200 calls. The exact request count shows that no
// call was lost or repeated. FakeTime is left out, as its clock and lists have no locking.
TEST(ClientTest, OneClientServesManyThreads) {
  ScriptedServer server({{200, R"({"ok":true})"}});
  const Client client = NewClient(server.URL(), std::string(kKey));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        Json out;
        // `out` is looked at only if the call succeeded, because || stops at the first true
        // operand.
        if (!client.JSON("POST", "/api/sync/upload", nullptr, &out).ok() || out["ok"] != true) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.RequestCount(), 200u);
}

// The answers lead to different error texts: a retried 500, a refused key, a quoted body, a daily
// quota and a plain 404.
TEST(ClientTest, TheKeyNeverAppearsInErrors) {
  const ScriptedResponse answers[] = {
      {500, "boom"}, {401, "{}"}, {400, "x"}, {429, "{}", {{"X-RateLimit-Scope", "daily"}}}, {404, "{}"},
  };
  for (const auto& answer : answers) {
    ScriptedServer server({answer});
    FakeTime time;
    Error err = PostDiff(TestClient(server, time));
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message().find(kKey), std::string::npos) << err.message();
  }
}

// A wait lies between the larger of the two inputs and that plus a quarter: a hint of 1 second
// against an own wait of 8 gives 8 to 10 seconds. The third case, 400 clock ticks, checks the same
// bounds on a tiny duration.
TEST(ChooseWaitTest, JitterStaysWithinAQuarterOfTheLargerWait) {
  struct Case {
    Duration hint, own;
  };
  const Case cases[] = {{seconds(90), seconds(1)}, {seconds(1), seconds(8)}, {Duration(0), Duration(400)}};
  for (const auto& c : cases) {
    const Duration base = std::max(c.hint, c.own);
    // Starting at the opposite extremes makes the first draw replace both.
    Duration lowest = Duration::max(), highest = Duration::min();
    // With 2000 draws, equal results throughout would mean that there is no jitter.
    for (int i = 0; i < 2000; ++i) {
      Duration w = chooseWait(c.hint, c.own);
      lowest = std::min(lowest, w);
      highest = std::max(highest, w);
    }
    EXPECT_GE(lowest, base);
    EXPECT_LE(highest, base + base / 4);
    EXPECT_GT(highest, lowest);  // it does vary
  }
  // A zero base leaves no room for jitter, so the result is exactly zero.
  EXPECT_EQ(chooseWait(Duration(0), Duration(0)), Duration(0));
}

// Rounds to the nearest second with halves going up: 101.4 seconds become 1m41s and 2.5 become 3s.
// 0.2 seconds would round to 0 and is raised to 1s.
TEST(NotifierTest, RoundsToWholeSecondsAtLeastOne) {
  struct Case {
    Duration wait;
    std::string want;
  };
  const Case cases[] = {
      {milliseconds(101400), "Rate limited (burst), waiting 1m41s before retry...\n"},
      {milliseconds(200), "Rate limited (burst), waiting 1s before retry...\n"},
      {milliseconds(2500), "Rate limited (burst), waiting 3s before retry...\n"},
      {seconds(7200), "Rate limited (burst), waiting 2h0m0s before retry...\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RateLimitNotice("burst", c.wait), c.want);
}

}  // namespace
}  // namespace vq::httpx
