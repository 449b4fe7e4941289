// The cache against a real tomekeep-server over loopback, and with that server stopped.
#include <gtest/gtest.h>

#include "base/json.h"
#include "httpx/http_client.h"
#include "platform/fs.h"
#include "fetch/ruleset_fetch.h"
#include "ruleset/ruleset_cache.h"
#include "ruleset/schema_registry.h"
#include "ruleset/schema_yaml.h"
#include "testsupport/ruleset_cache_fixture.h"
#include "testsupport/server_fixture.h"
#include "testsupport/test_util.h"

namespace vq::fetch {

using namespace vq::ruleset;
namespace {

constexpr int64_t kStart = 1'800'000'000;
constexpr int64_t kHour = 3600;

// Each test gets a newly started server. url_ is a copy of its address, so calls made after
// server_->Stop() still aim at the same place and fail there.
class RulesetCacheServerTest : public testing::RulesetCacheFixture {
 protected:
  RulesetCacheServerTest() : RulesetCacheFixture(kStart) {}

  void SetUp() override {
    RulesetCacheFixture::SetUp();
    auto started = testing::TestServer::Start();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a null
    // server_.
    ASSERT_OK(started);
    server_ = std::move(*started);
    url_ = server_->base_url();
  }
  Json Meta() {
    auto doc = ParseJson(tmp_.Read("cache/5e-srd.meta.json"));
    // EXPECT, because the ASSERT macros of GoogleTest return without a value and cannot be used in
    // a function that returns one.
    EXPECT_OK(doc);
    return doc.ok() ? *doc : Json();
  }

  // What the service answers, fetched without the cache.
  httpx::Response Served(const std::string& path) {
    httpx::Request request;
    request.url = url_ + path;
    auto response = httpx::HttpClient().Send(request);
    EXPECT_OK(response);
    EXPECT_EQ(response.ok() ? response->status : 0, 200);
    return response.ok() ? *response : httpx::Response{};
  }

  std::unique_ptr<testing::TestServer> server_;
  std::string url_;
};

TEST_F(RulesetCacheServerTest, DownloadsRevalidatesAndWorksOffline) {
  const httpx::Response served = Served("/api/rulesets/5e-srd");
  ASSERT_OK(Ensure("5e-srd", url_));
  EXPECT_EQ(tmp_.Read("cache/5e-srd.yaml"), served.body);
  // Two empty tags would also compare equal below, and an empty one would make the revalidation
  // unconditional.
  ASSERT_NE(served.headers.Get("ETag"), "");
  EXPECT_EQ(Meta()["etag"], served.headers.Get("ETag"));
  auto names = EmbeddedSchemaNames("5e-srd");
  ASSERT_OK(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"abilities", "items", "npcs", "print", "scenes", "spells"}));

  // A day later the copy is revalidated with its ETag; the service says it is current.
  now_ += 25 * kHour;
  ASSERT_OK(Ensure("5e-srd", url_));
  EXPECT_EQ(Meta()["fetchedUnix"], now_);
  EXPECT_EQ(Meta()["etag"], served.headers.Get("ETag"));

  // Offline: a fresh copy is used without asking; a stale one after the failed revalidation,
  // which leaves its record as it was.
  server_->Stop();
  now_ += 23 * kHour;
  // The record was renewed at hour 25, so the copy is 23 hours old: Refresh returns before any
  // request, and no retry has to wait.
  ASSERT_OK(Ensure("5e-srd", url_));
  EXPECT_EQ(sleeps_, 0);
  const std::string meta = tmp_.Read("cache/5e-srd.meta.json");
  now_ += 2 * kHour;
  // Now the copy is 25 hours old: the request fails after waits between tries, and Ensure drops
  // that error because a sound copy exists.
  ASSERT_OK(Ensure("5e-srd", url_));
  EXPECT_GT(sleeps_, 0);
  EXPECT_EQ(tmp_.Read("cache/5e-srd.meta.json"), meta);
  EXPECT_OK(LoadSchemas("5e-srd", ""));
}

// Every schema the service publishes survives a dump and a decode unchanged.
TEST_F(RulesetCacheServerTest, EveryPublishedSchemaReadsBackFromItsDump) {
  ASSERT_OK(Ensure("5e-srd", url_));
  auto schemas = loadCachedSchemas("5e-srd");
  ASSERT_OK(schemas);
  ASSERT_EQ(schemas->size(), 6u);
  for (const auto& [name, schema] : *schemas) {
    const std::string yaml = EncodeSchemaYaml(*schema);
    auto back = DecodeRuleset(yaml);
    ASSERT_OK(back) << yaml;
    // The print schema has its own field in the decoded ruleset; the others are looked up by name.
    const SchemaPtr& again = name == kPrintDirPattern ? back->print : back->schemas[name];
    ASSERT_TRUE(again) << yaml;
    EXPECT_EQ(*again, *schema) << yaml;
    // Equal schemas could still print differently; this holds the dump itself stable.
    EXPECT_EQ(EncodeSchemaYaml(*again), yaml);
  }
}

TEST_F(RulesetCacheServerTest, ATruncatedCopyIsReplacedOnlineAndUnavailableOffline) {
  ASSERT_OK(Ensure("5e-srd", url_));
  const std::string whole = tmp_.Read("cache/5e-srd.yaml");
  // Cut at a document boundary, so that what is left still decodes: only the hash shows it.
  const std::string cut = whole.substr(0, whole.find("\n---\nruleset: 5e-srd\ndir_pattern: spells") + 1);
  // Shows that the cut text passes the decoder, so the replacement below can only be due to the
  // hash in the record, which still belongs to the whole text.
  ASSERT_OK(DecodeRuleset(cut));
  tmp_.Write("cache/5e-srd.yaml", cut);
  // The clock has not moved, so age alone would cause no request.
  ASSERT_OK(Ensure("5e-srd", url_));
  EXPECT_EQ(tmp_.Read("cache/5e-srd.yaml"), whole);

  tmp_.Write("cache/5e-srd.yaml", cut);
  server_->Stop();
  EXPECT_TRUE(Ensure("5e-srd", url_).Is(ErrUnavailable()));
}

TEST_F(RulesetCacheServerTest, UnknownRulesetsAndAStoppedServiceAreUnavailable) {
  EXPECT_TRUE(Ensure("no-such-ruleset", url_).Is(ErrUnavailable()));
  // Ensure reduces the failure to ErrUnavailable; EnsureNames passes the server's answer on, so
  // the cause is checked here.
  Error names = EnsureNames("no-such-ruleset", url_);
  EXPECT_EQ(
      names.message(),
      R"(ruleset "no-such-ruleset" names fetch failed (404): {"error":"unknown ruleset \"no-such-ruleset\""})");
  auto ids = CachedIDs();
  ASSERT_OK(ids);
  // A 404 comes back from Request as an error, before FetchAndStore writes a file.
  EXPECT_TRUE(ids->empty());

  server_->Stop();
  EXPECT_TRUE(Ensure("5e-srd", url_).Is(ErrUnavailable()));
  EXPECT_FALSE(EnsureNames("5e-srd", url_).ok());
  EXPECT_TRUE(ReadNames("5e-srd").empty());
}

TEST_F(RulesetCacheServerTest, CachesTheSourcebookNames) {
  ASSERT_OK(EnsureNames("5e-srd", url_));
  EXPECT_EQ(tmp_.Read("cache/5e-srd.names.json"), Served("/api/common/5e-srd/names").body);
  std::vector<std::string> names = ReadNames("5e-srd");
  EXPECT_NE(std::find(names.begin(), names.end(), "Fireball.md"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Bag of Holding.md"), names.end());

  server_->Stop();
  now_ += 25 * kHour;
  // Unlike Ensure, EnsureNames reports the failed revalidation although a usable copy remains.
  EXPECT_FALSE(EnsureNames("5e-srd", url_).ok());
  EXPECT_EQ(ReadNames("5e-srd"), names);
}

}  // namespace
}  // namespace vq::fetch
