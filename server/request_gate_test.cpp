// The rate limits and injected faults as clients meet them: over real HTTP, against the raw
// answers and through the API client's retry loop.
#include "server/request_gate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "httpx/client.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::TestServer;
using testing::TestServerOptions;

Result<std::unique_ptr<TestServer>> StartServer(HttpOptions http, const Clock* clock = nullptr) {
  TestServerOptions options;
  options.http = std::move(http);
  options.clock = clock;
  return TestServer::Start(std::move(options));
}

// One exchange with no retries; a transport failure has status 0.
httpx::Response Send(const TestServer& ts, const std::string& method, const std::string& path,
                     const std::string& key, const std::string& body = "") {
  static const httpx::HttpClient http;
  httpx::Request req;
  req.method = method;
  req.url = ts.base_url() + path;
  if (!key.empty()) req.headers.Set("x-api-key", key);
  if (!body.empty()) req.headers.Set("Content-Type", "application/json");
  req.body = body;
  auto res = http.Send(req);
  return res.ok() ? std::move(*res) : httpx::Response{};
}

int GetProjects(const TestServer& ts, const std::string& key) {
  return Send(ts, "GET", "/api/sync/projects", key).status;
}

std::string DiffBody(const std::string& project) {
  return Marshal(Json{{"projectName", project}, {"files", Json::array()}, {"holder", "test"}});
}

size_t ProjectCount(TestServer& ts) {
  auto account = ts.service().Authenticate(ts.api_key());
  EXPECT_TRUE(account.ok() && *account);
  if (!account.ok() || !*account) return 0;
  return ts.service().projects().ListProjects(**account).body["projects"].size();
}

void ExpectTooManyRequests(const httpx::Response& res, const std::string& retry_after,
                           const std::string& limit, const std::string& scope) {
  EXPECT_EQ(res.status, 429);
  EXPECT_EQ(res.headers.Get("Retry-After"), retry_after);
  EXPECT_EQ(res.headers.Get("X-RateLimit-Limit"), limit);
  EXPECT_EQ(res.headers.Get("X-RateLimit-Scope"), scope);
  EXPECT_EQ(res.body, R"({"error":"rate limited","scope":")" + scope + R"("})");
}

TEST(RateLimitHttp, AnswersTooManyRequestsUntilASlotFrees) {
  FakeClock clock;
  auto started = StartServer({.limits = {.burst = 2}}, &clock);
  ASSERT_OK(started);
  auto& ts = *started;
  auto other_key = ts->AddAccount("player@example.com");
  ASSERT_OK(other_key);

  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
  clock.Advance(seconds(15));
  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
  ExpectTooManyRequests(Send(*ts, "GET", "/api/sync/projects", ts->api_key()), "45", "2", "burst");

  // The budget is the account's; public downloads and bad keys are not counted against it.
  EXPECT_EQ(GetProjects(*ts, *other_key), 200);
  EXPECT_EQ(Send(*ts, "GET", "/api/rulesets/5e-srd", "").status, 200);
  EXPECT_EQ(GetProjects(*ts, "not-a-key"), 401);

  clock.Advance(seconds(45));
  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 429);
}

TEST(RateLimitHttp, DailyQuotaNamesItsScopeAndLastsUntilMidnight) {
  FakeClock clock;  // 08:00 UTC
  auto started = StartServer({.limits = {.per_day = 1}}, &clock);
  ASSERT_OK(started);
  auto& ts = *started;
  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
  ExpectTooManyRequests(Send(*ts, "GET", "/api/sync/projects", ts->api_key()), "57600", "1", "daily");
  clock.Advance(hours(16));
  EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
}

// An API client whose waits pass instantly and move the server's clock along.
httpx::Client ClientWithFakeTime(const TestServer& ts, FakeClock& server_clock,
                                 httpx::Clock::time_point& now) {
  httpx::Client client = httpx::NewClient(ts.base_url(), ts.api_key());
  client.Now = [&now] { return now; };
  client.Sleep = [&now, &server_clock](httpx::Duration d) {
    now += d;
    server_clock.Advance(std::chrono::ceil<std::chrono::milliseconds>(d));
  };
  return client;
}

TEST(RateLimitHttp, ApiClientWaitsOutABurstAndGivesUpOnTheDailyQuota) {
  FakeClock clock;
  httpx::Clock::time_point now{};
  auto started = StartServer({.limits = {.burst = 1, .per_day = 2}}, &clock);
  ASSERT_OK(started);
  auto& ts = *started;
  httpx::Client client = ClientWithFakeTime(*ts, clock, now);
  std::vector<std::pair<std::string, httpx::Duration>> notices;
  client.OnRateLimit = [&](std::string_view scope, httpx::Duration wait) {
    notices.emplace_back(scope, wait);
  };

  Json out;
  ASSERT_OK(client.JSON("GET", "/api/sync/projects", nullptr, &out));
  ASSERT_OK(client.JSON("GET", "/api/sync/projects", nullptr, &out));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "burst");
  EXPECT_GE(notices[0].second, seconds(60));
  EXPECT_LE(notices[0].second, seconds(75));

  Error err = client.JSON("GET", "/api/sync/projects", nullptr, &out);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.Is(httpx::ErrDailyQuota()));
  EXPECT_EQ(err.message(), "daily quota exceeded (daily)");
  const auto* limited = err.As<httpx::RateLimitError>();
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(limited->Status, 429);
  EXPECT_EQ(limited->Limit, 2);
  EXPECT_EQ(limited->BodyMessage, "rate limited");
  EXPECT_EQ(notices.size(), 1u) << "a daily quota is not waited out";
}

TEST(RateLimitHttp, ApiClientReportsTheBurstLimitWhenItCannotWait) {
  FakeClock clock;
  httpx::Clock::time_point now{};
  auto started = StartServer({.limits = {.burst = 3}}, &clock);
  ASSERT_OK(started);
  auto& ts = *started;
  httpx::Client client = ClientWithFakeTime(*ts, clock, now);
  client.MaxTotalWait = seconds(30);  // less than the minute the server asks for
  for (int i = 0; i < 3; ++i) ASSERT_OK(client.JSON("GET", "/api/sync/projects", nullptr, nullptr));
  Error err = client.JSON("GET", "/api/sync/projects", nullptr, nullptr);
  const auto* limited = err.As<httpx::RateLimitError>();
  ASSERT_NE(limited, nullptr) << err.message();
  EXPECT_EQ(limited->Scope, "burst");
  EXPECT_EQ(limited->Limit, 3);
  EXPECT_EQ(limited->RetryAfter, seconds(60));
  EXPECT_FALSE(err.Is(httpx::ErrDailyQuota()));
}

// The outcome of each of `n` requests: '.' answered, '5' a 503, 'x' no complete answer.
std::string FaultPattern(uint64_t seed, int n) {
  auto ts = StartServer({.faults = {.rate = 0.5, .seed = seed}});
  EXPECT_OK(ts);
  if (!ts.ok()) return "";
  std::string out;
  for (int i = 0; i < n; ++i) {
    httpx::Response res = Send(**ts, "GET", "/api/sync/projects", (*ts)->api_key());
    if (res.status == 503) {
      EXPECT_EQ(res.headers.Get("Retry-After"), "1");
      EXPECT_EQ(res.body, R"j({"error":"service unavailable (injected fault)"})j");
    } else if (res.status != 0) {
      EXPECT_EQ(res.status, 200);
    }
    out += res.status == 0 ? 'x' : res.status == 503 ? '5' : '.';
  }
  return out;
}

TEST(FaultHttp, SameSeedGivesTheSameFaults) {
  const std::string a = FaultPattern(11, 40);
  EXPECT_EQ(a, FaultPattern(11, 40));
  EXPECT_NE(a, FaultPattern(12, 40));
  EXPECT_EQ(std::set<char>(a.begin(), a.end()), (std::set<char>{'.', '5', 'x'})) << a;
}

TEST(FaultHttp, ApiClientRetriesThroughFaultsToTheRightResult) {
  auto started = StartServer({.faults = {.rate = 0.5, .seed = 3}});
  ASSERT_OK(started);
  auto& ts = *started;
  httpx::Client client = httpx::NewClient(ts->base_url(), ts->api_key());
  client.MaxAttempts = 30;
  client.Sleep = [](httpx::Duration) {};
  int retries = 0;
  client.OnRateLimit = [&](std::string_view scope, httpx::Duration) {
    EXPECT_EQ(scope, "concurrency");
    ++retries;
  };
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    Json payload = {{"projectName", name}, {"files", Json::array()}, {"holder", "test"}, {"release", true}};
    Json out;
    ASSERT_OK(client.JSON("POST", "/api/sync/diff", &payload, &out));
    EXPECT_FALSE(out.value("projectId", "").empty());
  }
  Json listing;
  ASSERT_OK(client.JSON("GET", "/api/sync/projects", nullptr, &listing));
  std::vector<std::string> names;
  for (const Json& p : listing["projects"]) names.push_back(p.value("name", ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_GT(retries, 0) << "the seed should have given some 503s";
}

TEST(RequestGateHttp, RefusedRequestsChangeNothing) {
  struct Case {
    const char* name;
    HttpOptions http;
    int used_first;  // requests made before the one that is refused
  };
  FakeClock clock;
  for (const Case& c :
       {Case{"fault", {.faults = {.rate = 1}}, 0}, Case{"burst", {.limits = {.burst = 1}}, 1},
        Case{"daily", {.limits = {.per_day = 1}}, 1}}) {
    SCOPED_TRACE(c.name);
    auto started = StartServer(c.http, &clock);
    ASSERT_OK(started);
    auto& ts = *started;
    for (int i = 0; i < c.used_first; ++i) EXPECT_EQ(GetProjects(*ts, ts->api_key()), 200);
    for (int i = 0; i < 4; ++i) {
      httpx::Response res = Send(*ts, "POST", "/api/sync/diff", ts->api_key(), DiffBody("Campaign"));
      EXPECT_NE(res.status, 200);
    }
    EXPECT_EQ(ProjectCount(*ts), 0u);
  }
}

}  // namespace
}  // namespace vq::server
