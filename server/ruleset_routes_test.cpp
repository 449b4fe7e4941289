#include "server/ruleset_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using testing::TestServer;

// The service as a client without an account sees it: no API key on any request.
class RulesetRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = TestServer::Start();
    ASSERT_OK(server);
    server_ = std::move(*server);
  }

  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client cli(server_->base_url());
    cli.set_read_timeout(30, 0);
    return cli.Get(path.c_str(), headers);
  }

  std::unique_ptr<TestServer> server_;
};

TEST_F(RulesetRoutes, ServeBuiltinDocumentsWithoutAKey) {
  const PublishedRuleset* ruleset = RulesetStore::Builtin().Find("5e-srd");
  ASSERT_NE(ruleset, nullptr);
  struct Case {
    std::string path;
    const ServedDocument& doc;
  };
  const Case cases[] = {{"/api/rulesets/5e-srd", ruleset->text},
                        {"/api/common/5e-srd/names", ruleset->names}};
  for (const Case& c : cases) {
    auto res = Get(c.path);
    ASSERT_TRUE(res) << c.path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << c.path << ": " << res->body;
    EXPECT_EQ(res->body, c.doc.body) << c.path;
    EXPECT_EQ(res->get_header_value("ETag"), c.doc.etag) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.doc.content_type) << c.path;
  }
  auto names = ParseJson(Get("/api/common/5e-srd/names")->body);
  ASSERT_OK(names);
  EXPECT_EQ((*names)["ruleset"], "5e-srd");
  EXPECT_TRUE((*names)["names"].is_array());
}

TEST_F(RulesetRoutes, AnswerNotModifiedOnlyForTheCurrentEtag) {
  for (const std::string path : {"/api/rulesets/5e-srd", "/api/common/5e-srd/names"}) {
    auto first = Get(path);
    ASSERT_TRUE(first) << path;
    const std::string etag = first->get_header_value("ETag");
    ASSERT_EQ(etag.size(), 66u) << path << ": " << etag;
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(etag.back(), '"');

    auto same = Get(path, {{"If-None-Match", etag}});
    ASSERT_TRUE(same) << path;
    EXPECT_EQ(same->status, 304) << path;
    EXPECT_EQ(same->body, "") << path;
    EXPECT_EQ(same->get_header_value("ETag"), etag) << path;

    auto stale = Get(path, {{"If-None-Match", "\"0000\""}});
    ASSERT_TRUE(stale) << path;
    EXPECT_EQ(stale->status, 200) << path;
    EXPECT_EQ(stale->body, first->body) << path;
  }
}

TEST_F(RulesetRoutes, UnknownIdsAreNotFound) {
  for (const std::string path : {"/api/rulesets/4e", "/api/common/4e/names", "/api/rulesets/5E-SRD",
                                 "/api/rulesets/..%2F5e-srd", "/api/common/5e-srd%2Fx/names"}) {
    auto res = Get(path, {{"If-None-Match", "*"}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    auto body = ParseJson(res->body);
    ASSERT_OK(body) << path << ": " << res->body;
    EXPECT_TRUE((*body)["error"].is_string()) << path << ": " << res->body;
  }
}

}  // namespace
}  // namespace vq::server
