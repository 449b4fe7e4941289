/*
 * Runs HttpClient over real loopback connections against a ScriptedServer, which plays back the
 * listed answers and records the requests it receives. Each test builds its own server and client,
 * sends one or more requests, then checks both ends: the Result that Send() returned and what
 * arrived on the wire. Between them the tests reach the ways Send() can supply a body, both
 * destinations of a response body, and failures from the transport and from the caller's sink.
 */
#include "httpx/http_client.h"

#include <gtest/gtest.h>

#include "testsupport/env_guard.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::httpx {
namespace {

using testing::ScriptedServer;

TEST(HttpClientTest, SendsOnlyTheHeadersItWasGiven) {
  ScriptedServer server({{204, ""}});
  HttpClient http;
  Request put;
  put.method = "PUT";
  put.url = server.URL() + "/storage/put?x=1";
  // 2 << 20 is 2,097,152 bytes.
  put.body = std::string(2 << 20, 'b');  // large enough for curl to want "Expect: 100-continue"
  auto response = http.Send(put);
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 204);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/storage/put?x=1");
  EXPECT_EQ(requests[0].body, put.body);
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(put.body.size()));
  // The first three are headers curl would add by itself, which Send() suppresses by name.
  for (const char* name : {"Accept", "Expect", "Content-Type", "User-Agent", "x-api-key"}) {
    EXPECT_FALSE(requests[0].HasHeader(name)) << name;
  }
}

TEST(HttpClientTest, SendsABorrowedBodyForEachAttempt) {
  ScriptedServer server({{200, "first"}, {200, "second"}});
  HttpClient http;
  const std::string text = "{\"files\":[" + std::string(100000, ' ') + "]}";
  Request post;
  post.method = "POST";
  post.url = server.URL() + "/diff";
  // Only the address is stored, so text has to outlive both sends. Sending the same Request twice
  // also shows that Send() does not use it up.
  post.borrowed_body = &text;
  ASSERT_OK(http.Send(post));
  auto again = http.Send(post);
  ASSERT_OK(again);
  EXPECT_EQ(again->body, "second");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& got : requests) {
    EXPECT_EQ(got.body, text);
    EXPECT_EQ(got.Header("Content-Length"), std::to_string(text.size()));
  }
}

// A reader that hands out `text` at most `step` bytes at a time.
BodyReader PiecesOf(const std::string& text, size_t step) {
  // The position lives inside the lambda, so a drained reader stays at the end and cannot serve a
  // second attempt. Once at equals the length, copy returns 0, which marks the end of the body.
  // The text is held by reference and must outlive the reader.
  return [&text, step, at = size_t{0}](char* buffer, size_t size) mutable {
    const size_t n = text.copy(buffer, std::min(size, step), at);
    at += n;
    return n;
  };
}

TEST(HttpClientTest, SendsABodyProducedAsItGoesWithItsLength) {
  const std::string text = "{\"files\":[" + std::string(300000, 'f') + "]}";
  // The two methods take different branches in Send(): PUT uses curl's upload mode, POST its post
  // mode.
  for (const char* method : {"POST", "PUT"}) {
    SCOPED_TRACE(method);
    ScriptedServer server({{200, "ok"}});
    HttpClient http;
    Request request;
    request.method = method;
    request.url = server.URL() + "/diff";
    // The text is 10 + 300,000 + 2 = 300,012 bytes, so pieces of 1000 take at least 301 reads. A
    // fresh reader is made for each method.
    request.body_reader = PiecesOf(text, 1000);
    request.body_length = static_cast<int64_t>(text.size());
    auto response = http.Send(request);
    ASSERT_OK(response);
    EXPECT_EQ(response->body, "ok");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, method);
    EXPECT_EQ(requests[0].body, text);
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(text.size()));
    // Transfer-Encoding would appear if curl were not told the length and fell back to chunks.
    for (const char* name : {"Transfer-Encoding", "Expect", "Content-Type"}) {
      EXPECT_FALSE(requests[0].HasHeader(name)) << name;
    }
  }
}

TEST(HttpClientTest, ReadsStatusHeadersAndBody) {
  ScriptedServer server({{418, "short and stout", {{"X-Pot", "tea"}}, "text/plain"}});
  HttpClient http;
  Request get;
  get.url = server.URL() + "/pot";
  get.headers.Set("x-custom", "one");
  get.headers.Set("X-Custom", "two");  // set replaces, whatever the case
  auto response = http.Send(get);
  ASSERT_OK(response);
  // An error status is still a successful exchange: Send() fails only when the transport or the
  // sink does.
  EXPECT_EQ(response->status, 418);
  EXPECT_EQ(response->body, "short and stout");
  EXPECT_EQ(response->headers.Get("x-pot"), "tea");
  EXPECT_EQ(server.Requests()[0].Header("x-custom"), "two");
}

TEST(HttpClientTest, ReusesItsConnection) {
  ScriptedServer server({{200, "{}"}});
  HttpClient http;
  Request get;
  get.url = server.URL() + "/a";
  // The single scripted answer has to serve all three sends.
  for (int i = 0; i < 3; ++i) ASSERT_OK(http.Send(get));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Equal client ports mean the same TCP connection, so the handle came back from the pool with
  // its connection still open.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  ScriptedServer server({{302, "", {{"Location", "/elsewhere"}}}});
  HttpClient http;
  Request get;
  get.url = server.URL() + "/start";
  auto response = http.Send(get);
  ASSERT_OK(response);
  // The 302 itself is the result, and the count of 1 shows that no second request was made.
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(server.RequestCount(), 1u);

  // Both answers must be queued before the send, since curl fetches the target within the same
  // call.
  server.Push({302, "", {{"Location", "/elsewhere"}}});
  server.Push({200, "here"});
  get.redirects = Redirects::kFollowed;
  response = http.Send(get);
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "here");
  EXPECT_EQ(server.Requests().back().path, "/elsewhere");
}

TEST(HttpClientTest, FailuresNameTheRequestWithoutItsQuery) {
  // The server is destroyed at the end of the block, leaving an address where connecting fails.
  std::string dead_url;
  {
    ScriptedServer gone;
    dead_url = gone.URL();
  }
  HttpClient http;
  Request get;
  get.url = dead_url + "/blob?signature=s3cr3t";
  auto response = http.Send(get);
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().message().starts_with("GET " + dead_url + "/blob: "))
      << response.error().message();
  EXPECT_EQ(response.error().message().find("s3cr3t"), std::string::npos);

  // curl itself can read file URLs; the protocol list set in Send() makes it refuse this one.
  get.url = "file:///etc/passwd";
  response = http.Send(get);
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().message().starts_with("GET file:///etc/passwd: "))
      << response.error().message();
}

TEST(HttpClientTest, ReportsUploadProgress) {
  ScriptedServer server({{200, "{}"}});
  HttpClient http;
  Request post;
  post.method = "POST";
  post.url = server.URL() + "/up";
  post.body = std::string(300000, 'u');
  int64_t most = 0;
  // Taking the maximum makes the check independent of how often curl reports or repeats a count.
  post.on_upload_progress = [&](int64_t sent) { most = std::max(most, sent); };
  ASSERT_OK(http.Send(post));
  EXPECT_EQ(most, 300000);
}

TEST(HttpClientTest, LoopbackBypassesTheEnvironmentsProxy) {
  ScriptedServer server({{200, "direct"}});
  testing::EnvGuard env;
  // Lower case matters: curl ignores HTTP_PROXY for plain http URLs. If the proxy were used, the
  // request would fail to connect.
  env.Set("http_proxy", "http://127.0.0.1:9");  // nothing listens there
  HttpClient http;
  Request get;
  get.url = server.URL() + "/x";
  auto response = http.Send(get);
  ASSERT_OK(response);
  EXPECT_EQ(response->body, "direct");
}

TEST(HttpClientTest, StreamsTheBodyToASink) {
  const std::string blob(1 << 20, 'z');
  ScriptedServer server({{200, blob, {}, "application/octet-stream"}});
  HttpClient http;
  Request get;
  get.url = server.URL() + "/blob";
  std::string received;
  int pieces = 0;
  get.on_body = [&](std::string_view chunk) {
    received += chunk;
    ++pieces;
    return Error();
  };
  auto response = http.Send(get);
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(received, blob);
  // 1,048,576 bytes are far more than curl passes to one write callback, so a single piece would
  // mean the body had been collected first.
  EXPECT_GT(pieces, 1);

  // A sink that fails stops the transfer with its own error.
  get.on_body = [](std::string_view) { return Error::New("disk full"); };
  response = http.Send(get);
  ASSERT_FALSE(response.ok());
  // The message is exactly the sink's, without the "GET url:" prefix that transport failures get.
  EXPECT_EQ(response.error().message(), "disk full");
}

TEST(HttpClientTest, ASinkForOneStatusLeavesOtherAnswersTheirBody) {
  const std::string blob(200000, 'z');
  ScriptedServer server({{200, blob}, {404, R"({"error":"Project not found"})"}});
  HttpClient http;
  Request post;
  post.method = "POST";
  post.url = server.URL() + "/diff";
  // The first answer matches this status and goes to the sink; the second, a 404, does not and
  // stays in the response.
  post.on_body_status = 200;
  std::string received;
  post.on_body = [&](std::string_view chunk) {
    received += chunk;
    return Error();
  };
  auto ok = http.Send(post);
  ASSERT_OK(ok);
  EXPECT_EQ(received, blob);
  EXPECT_EQ(ok->body, "");

  // Cleared so that the final check sees only what the second exchange delivered.
  received.clear();
  auto missing = http.Send(post);
  ASSERT_OK(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"Project not found"})");
  EXPECT_EQ(received, "");
}

TEST(HttpClientTest, AStalledExchangeEndsAfterTheStallTimeOutNotTheWholeOne) {
  ScriptedServer server({{200, "late", {}, "text/plain", std::chrono::milliseconds(5000)}});
  // With an hour as the whole limit, only the stall check can end this exchange early.
  HttpClient http(std::chrono::hours(1));
  Request get;
  get.url = server.URL() + "/slow";
  get.stall_timeout = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  auto response = http.Send(get);
  ASSERT_FALSE(response.ok());
  // 4 seconds lies between the 1 second stall limit and the 5 second delay, leaving room for
  // curl's coarse speed checks.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(response.error().message().starts_with("GET " + server.URL() + "/slow: "))
      << response.error().message();
}

}  // namespace
}  // namespace vq::httpx
