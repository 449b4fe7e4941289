/*
 * Exercises the writer and reader that VQ_JSON_FIELDS makes from one field list, on a record that
 * covers scalar, list, map and optional members under the three writing rules. One test marshals
 * records, compares the exact text and decodes that text back to an equal record. The other
 * decodes text that the writer would not produce, then checks the error for a member of the wrong
 * type.
 */
#include "base/json_fields.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq {
namespace {

struct Tag {
  std::string Name;
  bool operator==(const Tag&) const = default;
};

// One field of each kind and rule.
struct Sample {
  std::string Name;
  int64_t Count = 0;                        // omitted when 0
  bool Flag = false;                        // omitted when false
  std::string Note;                         // omitted when empty
  std::vector<Tag> Tags;                    // null when empty
  std::vector<std::string> Paths;           // [] when empty
  std::vector<std::string> Extra;           // omitted when empty
  std::map<std::string, std::string> Hash;  // omitted when empty
  std::optional<Tag> Owner;                 // null when absent
  std::optional<std::string> Text;          // omitted when absent
  bool operator==(const Sample&) const = default;
};

VQ_JSON_FIELDS(Tag, Field("name", &Tag::Name))
VQ_JSON_FIELDS(Sample, Field("name", &Sample::Name), Field("count", &Sample::Count, kOmitEmpty),
               Field("flag", &Sample::Flag, kOmitEmpty), Field("note", &Sample::Note, kOmitEmpty),
               Field("tags", &Sample::Tags), Field("paths", &Sample::Paths, kEmptyAsArray),
               Field("extra", &Sample::Extra, kOmitEmpty), Field("hash", &Sample::Hash, kOmitEmpty),
               Field("owner", &Sample::Owner), Field("text", &Sample::Text, kOmitEmpty))

TEST(JsonFieldsTest, WritesByRuleInListedOrderAndReadsBack) {
  struct Case {
    Sample record;
    std::string_view want;
  };
  // The first row loses its six kOmitEmpty fields but keeps the empty name, because a field
  // without a rule is written even when empty. The second row fills every field and so pins the
  // whole key order.
  const Case cases[] = {
      {{}, R"({"name":"","tags":null,"paths":[],"owner":null})"},
      {{"n", 2, true, "x", {{"a"}}, {"p"}, {"e"}, {{"k", "v"}}, Tag{"o"}, "t"},
       R"({"name":"n","count":2,"flag":true,"note":"x","tags":[{"name":"a"}],"paths":["p"],"extra":["e"],)"
       R"("hash":{"k":"v"},"owner":{"name":"o"},"text":"t"})"},
      // An optional that holds an empty value is present, so it is written.
      {{.Text = ""}, R"({"name":"","tags":null,"paths":[],"owner":null,"text":""})"},
  };
  for (const auto& c : cases) {
    std::string got = Marshal(Json(c.record));
    EXPECT_EQ(got, c.want);
    // Sparse rows come back equal too: a missing key, null and [] all decode to the value a fresh
    // Sample holds.
    auto back = ParseJsonAs<Sample>(got);
    ASSERT_OK(back);
    EXPECT_EQ(*back, c.record) << got;
  }
}

TEST(JsonFieldsTest, ReadsLenientlyAndNamesTheFieldInErrors) {
  // NAME is taken for name, the null element becomes a default Tag, and the unknown key is
  // ignored.
  auto got = ParseJsonAs<Sample>(R"({"NAME":"n","tags":[null,{"Name":"b"}],"unknown":1})");
  ASSERT_OK(got);
  EXPECT_EQ(*got, (Sample{.Name = "n", .Tags = {{}, {"b"}}}));

  // The index in the reported path counts from zero, so the second tag is tags[1].
  auto bad = ParseJsonAs<Sample>(R"({"tags":[{"name":"a"},{"name":3}]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "tags[1].name: expected string, got number");
}

}  // namespace
}  // namespace vq
