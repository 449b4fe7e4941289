/*
 * Pins the exact text that Marshal and MarshalIndent give for small documents, and checks that
 * ParseJson returns malformed input as a failed result with a fixed message prefix.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq {
namespace {

TEST(JsonTest, IndentKeepsKeyOrderWithoutTrailingNewline) {
  Json config;
  config["apiKey"] = "k";
  config["email"] = "a@b.example";
  config["env"] = "dev";
  EXPECT_EQ(MarshalIndent(config), "{\n  \"apiKey\": \"k\",\n  \"email\": \"a@b.example\",\n  \"env\": \"dev\"\n}");
}

TEST(JsonTest, EmptyContainersAndNesting) {
  Json v;
  v["list"] = Json::array();
  v["obj"] = Json::object();
  v["items"] = Json::array({Json{{"name", "x"}}});
  EXPECT_EQ(MarshalIndent(v),
            "{\n  \"list\": [],\n  \"obj\": {},\n  \"items\": [\n    {\n      \"name\": \"x\"\n    }\n  ]\n}");
  EXPECT_EQ(Marshal(v), R"({"list":[],"obj":{},"items":[{"name":"x"}]})");
}

TEST(JsonTest, HtmlEscapingOnlyWhenAsked) {
  // The bytes E2 80 A8 are U+2028, the line separator, which is escaped together with the HTML
  // characters only under kYes.
  Json v = {{"t", "<a & b>\xE2\x80\xA8"}};
  EXPECT_EQ(Marshal(v), "{\"t\":\"<a & b>\xE2\x80\xA8\"}");
  EXPECT_EQ(Marshal(v, HtmlEscape::kYes), R"({"t":"\u003ca \u0026 b\u003e\u2028"})");
}

TEST(JsonTest, InvalidUtf8IsReplacedNotThrown) {
  // The byte FF occurs in no valid UTF-8; EF BF BD encodes U+FFFD, the replacement character.
  Json v = {{"t", "a\xff"}};
  EXPECT_EQ(Marshal(v), "{\"t\":\"a\xEF\xBF\xBD\"}");
}

TEST(JsonTest, ParseErrorsAreValues) {
  EXPECT_OK(ParseJson(R"({"a": [1, 2]})"));
  // In turn: no text, an unclosed object, a missing value, text after a complete value, and a
  // cut-off literal.
  for (std::string_view bad : {"", "{", "{\"a\": }", "[1] x", "nul"}) {
    auto parsed = ParseJson(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_TRUE(parsed.error().message().starts_with("invalid JSON: ")) << parsed.error().message();
  }
}

}  // namespace
}  // namespace vq
