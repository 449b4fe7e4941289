// The cache against a scripted service, where the exact requests and answers are the point.
#include "fetch/ruleset_fetch.h"
#include "ruleset/ruleset_cache.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "ruleset/schema_decode.h"
#include "testsupport/ruleset_cache_fixture.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::fetch {

using namespace vq::ruleset;
namespace {

using testing::ScriptedResponse;
using testing::ScriptedServer;

// Both texts decode and differ in the label alone, so a test can tell which of the two was stored.
constexpr std::string_view kText = "ruleset: demo\ndir_pattern: npcs\nlabel: NPC\n";
constexpr std::string_view kNewText = "ruleset: demo\ndir_pattern: npcs\nlabel: Person\n";
constexpr int64_t kStart = 1'700'000'000;
constexpr int64_t kHour = 3600;

ScriptedResponse Yaml(std::string_view body, ScriptedResponse::Fields headers = {}) {
  return ScriptedResponse(200, std::string(body), std::move(headers), "application/yaml");
}

// Runs Ensure and EnsureNames against answers queued on a ScriptedServer, with now_ as the clock:
// a test ages a copy by moving now_, with no real waiting.
class RulesetCacheTest : public testing::RulesetCacheFixture {
 protected:
  RulesetCacheTest() : RulesetCacheFixture(kStart) {}

  std::string Cached(std::string_view name) { return tmp_.Read("cache/" + std::string(name)); }
  bool IsCached(std::string_view name) {
    return platform::Exists(platform::FileSystem::Default(), tmp_.Path("cache/" + std::string(name)));
  }
  Json Meta(std::string_view name) {
    auto doc = ParseJson(Cached(name));
    EXPECT_OK(doc);
    return doc.ok() ? *doc : Json();
  }
  // Ensure with the first fetch of "demo" answered by `body` and the ETag "v1".
  void Prime(ScriptedServer& server, std::string_view body = kText) {
    // The quotes belong to the tag's value: HTTP sends them, and the record and If-None-Match must
    // give them back unchanged.
    server.Push(Yaml(body, {{"ETag", "\"v1\""}}));
    ASSERT_OK(Ensure("demo", server.URL()));
  }
};

TEST_F(RulesetCacheTest, DownloadsOnceAndRecordsTheETagTimeAndHash) {
  ScriptedServer server;
  Prime(server);
  ASSERT_EQ(server.RequestCount(), 1u);
  const testing::RecordedRequest req = server.Requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/api/rulesets/demo");
  for (const char* header : {"If-None-Match", "x-api-key", "x-vq-sync-token", "x-vq-client"}) {
    EXPECT_FALSE(req.HasHeader(header)) << header;
  }
  EXPECT_EQ(Cached("demo.yaml"), kText);
  // No indentation; the hash lets a damaged copy be told from a sound one.
  EXPECT_EQ(Cached("demo.meta.json"),
            R"({"etag":"\"v1\"","fetchedUnix":1700000000,"sha256":")" + platform::Sha256Hex(kText) + "\"}");
  EXPECT_EQ(*Read("demo"), kText);
}

TEST_F(RulesetCacheTest, RevalidatesOnlyOnceADayHasPassed) {
  ScriptedServer server;
  Prime(server);
  // 23 hours are within the refresh interval, so Refresh returns without a request and the count
  // stays at 1.
  now_ += 23 * kHour;
  ASSERT_OK(Ensure("demo", server.URL()));
  EXPECT_EQ(server.RequestCount(), 1u);

  // Set from kStart, since now_ already stands 23 hours ahead; += would make the copy 48 hours
  // old.
  now_ = kStart + 25 * kHour;
  server.Push(ScriptedResponse(304, ""));
  ASSERT_OK(Ensure("demo", server.URL()));
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(server.Requests()[1].Header("If-None-Match"), "\"v1\"");
  // Not modified: only the time moves forward.
  EXPECT_EQ(Cached("demo.yaml"), kText);
  EXPECT_EQ(Meta("demo.meta.json")["fetchedUnix"], now_);
  EXPECT_EQ(Meta("demo.meta.json")["etag"], "\"v1\"");

  // Age counts from the 304, whose record moved fetchedUnix to hour 25, so at hour 50 the copy is
  // 25 hours old and is asked about again.
  now_ += 25 * kHour;
  server.Push(Yaml(kNewText, {{"ETag", "\"v2\""}}));
  ASSERT_OK(Ensure("demo", server.URL()));
  EXPECT_EQ(Cached("demo.yaml"), kNewText);
  EXPECT_EQ(Meta("demo.meta.json")["etag"], "\"v2\"");
}

TEST_F(RulesetCacheTest, AFailedRevalidationKeepsTheCopyAndItsRecord) {
  ScriptedServer server;
  Prime(server);
  const std::string meta = Cached("demo.meta.json");
  now_ += 25 * kHour;
  const ScriptedResponse failures[] = {
      ScriptedResponse(500, "down"), ScriptedResponse(404, R"({"error":"unknown ruleset"})"),
      Yaml("dir_pattern: npcs\nsections: [unclosed\n"),  // a text that does not decode is never stored
  };
  for (const ScriptedResponse& failure : failures) {
    // The clock stands still in this loop. Each failure leaves fetchedUnix as it was, so the copy
    // is still stale and the next answer is asked for too.
    server.Push(failure);
    // Refresh sets usable before it revalidates, which is why Ensure succeeds whatever the answer.
    ASSERT_OK(Ensure("demo", server.URL())) << failure.status;
    EXPECT_EQ(Cached("demo.yaml"), kText);
    EXPECT_EQ(Cached("demo.meta.json"), meta);
  }
  EXPECT_GT(sleeps_, 0);  // the 500 was retried
}

TEST_F(RulesetCacheTest, WithoutARecordOrETagRevalidatesUnconditionally) {
  ScriptedServer server;
  server.Push(Yaml(kText));  // no ETag header
  ASSERT_OK(Ensure("demo", server.URL()));
  EXPECT_EQ(Meta("demo.meta.json")["etag"], "");

  now_ += 25 * kHour;
  ASSERT_OK(Ensure("demo", server.URL()));
  // Request adds the header only for a tag that is not empty.
  EXPECT_FALSE(server.Requests().back().HasHeader("If-None-Match"));

  // A deleted record counts as fetched at time 0: revalidated at once, with no ETag.
  server.Push(Yaml(kText, {{"ETag", "\"v1\""}}));
  ASSERT_OK(platform::FileSystem::Default().Remove(tmp_.Path("cache/demo.meta.json")));
  // Counted as a difference, so the test does not depend on how many requests came before.
  const size_t before = server.RequestCount();
  ASSERT_OK(Ensure("demo", server.URL()));
  EXPECT_EQ(server.RequestCount(), before + 1);
  EXPECT_FALSE(server.Requests().back().HasHeader("If-None-Match"));
  EXPECT_EQ(Meta("demo.meta.json")["etag"], "\"v1\"");
}

// A cached copy that is damaged is never used, even when fresh: it is fetched again without an
// ETag (so the service cannot answer "not modified" for it), and is unavailable offline.
TEST_F(RulesetCacheTest, ADamagedCopyIsFetchedAgainAndNeverTrusted) {
  struct Case {
    std::string name;
    std::string file;
    std::string content;
  };
  // Each case breaks one of the two files. The first keeps 20 bytes, "ruleset: demo" with its line
  // break (14) and "dir_pa" (6); the third leaves the text intact but records another text's hash.
  const Case cases[] = {
      {"truncated text", "demo.yaml", std::string(kText.substr(0, 20))},
      {"text that does not decode", "demo.yaml", "dir_pattern: [\n"},
      {"record of other bytes", "demo.meta.json",
       R"({"etag":"\"v1\"","fetchedUnix":1700000000,"sha256":")" + platform::Sha256Hex("other") + "\"}"},
  };
  for (const Case& c : cases) {
    // The server is new for each case, the cache is not: from the second case on, the damage left
    // by the one before makes Prime download again. Were a sound copy left, Prime would send
    // nothing and the count of 2 below would fail.
    ScriptedServer server;
    Prime(server);
    tmp_.Write("cache/" + c.file, c.content);
    server.Push(Yaml(kText, {{"ETag", "\"v1\""}}));
    ASSERT_OK(Ensure("demo", server.URL())) << c.name;
    ASSERT_EQ(server.RequestCount(), 2u) << c.name;
    EXPECT_FALSE(server.Requests()[1].HasHeader("If-None-Match")) << c.name;
    EXPECT_EQ(Cached("demo.yaml"), kText) << c.name;

    tmp_.Write("cache/" + c.file, c.content);
    // The copy is damaged again but young, so its age gives no reason to ask; with the download
    // refused, nothing usable is left.
    server.Push(ScriptedResponse(503, "gone"));
    EXPECT_TRUE(Ensure("demo", server.URL()).Is(ErrUnavailable())) << c.name;
  }
}

TEST_F(RulesetCacheTest, NothingUsableDownloadedIsUnavailable) {
  // Refused in turn by the status, the missing copy, the decoder and the size cap, which the last
  // body exceeds by one byte.
  const ScriptedResponse answers[] = {
      ScriptedResponse(404, R"({"error":"unknown ruleset \"demo\""})"),
      ScriptedResponse(304, ""),  // "not modified" with nothing cached
      Yaml("sections: [\n"),
      Yaml(std::string(kMaxRulesetBytes + 1, '#')),
  };
  for (const ScriptedResponse& answer : answers) {
    ScriptedServer server({answer});
    Error err = Ensure("demo", server.URL());
    EXPECT_TRUE(err.Is(ErrUnavailable())) << answer.status << ": " << err.message();
    EXPECT_EQ(err.message(), "ruleset unavailable");
    // Nothing written also means that the next answer meets an empty cache.
    EXPECT_FALSE(IsCached("demo.yaml"));
    EXPECT_FALSE(IsCached("demo.meta.json"));
  }
  ScriptedServer cut;
  ScriptedResponse partial = Yaml(kText);
  partial.cut_after = 10;
  cut.Push(partial);
  EXPECT_TRUE(Ensure("demo", cut.URL()).Is(ErrUnavailable()));
  EXPECT_FALSE(IsCached("demo.yaml"));
}

// Ids name files and a request path: only plain names pass, and nothing is requested for others.
TEST_F(RulesetCacheTest, IdsThatAreNoPlainNameAreRefused) {
  ScriptedServer server;
  for (std::string_view id : {"../escape", "a/b", "a\\b", "", ".hidden", "x y", "5e-srd?x=1"}) {
    // Ensure checks the id itself before it calls Refresh, whose error it drops; without that
    // check the message would be "ruleset unavailable" and not this one.
    EXPECT_EQ(Ensure(id, server.URL()).message(), "invalid ruleset id " + Quote(id));
    EXPECT_FALSE(EnsureNames(id, server.URL()).ok());
    EXPECT_FALSE(Read(id).ok());
    EXPECT_TRUE(ReadNames(id).empty());
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(RulesetCacheTest, NamesAreCachedWhenTheyArriveAsANamesPayload) {
  ScriptedServer server;
  const std::string payload = R"({"ruleset":"demo","names":["Fireball.md","Bag of Holding.md"]})";
  server.Push(ScriptedResponse(200, payload, {{"ETag", "\"n1\""}}));
  ASSERT_OK(EnsureNames("demo", server.URL()));
  EXPECT_EQ(server.Requests()[0].path, "/api/common/demo/names");
  EXPECT_EQ(Cached("demo.names.json"), payload);
  EXPECT_EQ(ReadNames("demo"), (std::vector<std::string>{"Fireball.md", "Bag of Holding.md"}));

  // Fresh: nothing asked. Stale and failing: the error is returned and the names stay.
  ASSERT_OK(EnsureNames("demo", server.URL()));
  EXPECT_EQ(server.RequestCount(), 1u);
  now_ += 25 * kHour;
  server.Push(ScriptedResponse(404, std::string(5000, 'x')));
  // Request cuts the body of a failed answer to kFailureBodyLimit, so 4096 of the 5000 characters
  // reach the message.
  Error err = EnsureNames("demo", server.URL());
  EXPECT_EQ(err.message(), "ruleset \"demo\" names fetch failed (404): " + std::string(4096, 'x'));
  EXPECT_EQ(server.Requests().back().Header("If-None-Match"), "\"n1\"");
  EXPECT_EQ(ReadNames("demo").size(), 2u);
}

TEST_F(RulesetCacheTest, AnswersThatAreNoNamesPayloadChangeNothing) {
  for (std::string_view body : {R"(["Fireball.md"])", R"({"names":["a"]})", R"({"ruleset":"demo"})",
                                R"({"ruleset":"demo","names":[1]})", "not json"}) {
    // No reset is needed between bodies: a refused one leaves no file, so each pass starts without
    // a copy and sends no tag.
    ScriptedServer server({ScriptedResponse(200, std::string(body))});
    Error err = EnsureNames("demo", server.URL());
    // FetchAndStore puts this prefix on when the check refuses the body; the text after it comes
    // from the check and is left open.
    EXPECT_TRUE(err.message().starts_with("ruleset \"demo\" names: ")) << body << ": " << err.message();
    EXPECT_FALSE(IsCached("demo.names.json")) << body;
    EXPECT_FALSE(IsCached("demo.names.meta.json")) << body;
    EXPECT_TRUE(ReadNames("demo").empty());
  }
  tmp_.Write("cache/demo.names.json", "{broken");
  // ReadNames returns a plain list, so a damaged file shows as an empty one, not as an error.
  EXPECT_TRUE(ReadNames("demo").empty());
}

TEST_F(RulesetCacheTest, ListsTheCachedRulesetTextsOnly) {
  auto none = CachedIDs();
  ASSERT_OK(none);  // no cache folder yet
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(Read("5e-srd").error().Is(ErrNoCache()));

  for (const char* name : {"5e-srd.yaml", "5e-srd.meta.json", "5e-srd.names.json", "5e-srd.names.meta.json",
                           "5e-srd.yaml.tmp", "pf2e.yaml", "notes.txt"}) {
    // All get the same one-letter content, so only the name can tell them apart.
    tmp_.Write(std::string("cache/") + name, "x");
  }
  tmp_.Mkdir("cache/folder.yaml");
  auto ids = CachedIDs();
  ASSERT_OK(ids);
  // Vectors compare element by element, so this fixes the order of the ids too.
  EXPECT_EQ(*ids, (std::vector<std::string>{"5e-srd", "pf2e"}));
}

}  // namespace
}  // namespace vq::fetch
