/*
 * Exercises lenient decoding through nested record types: a Listing holds Entry values, and an
 * Entry may hold a Person. Parsing a Listing reaches the inner DecodeRecord overloads through
 * Field and Value, so one document covers strings, integers, booleans, optionals, lists and maps.
 * The cases check key matching, zero values, the path in error messages and the limits of 64-bit
 * integers.
 */
#include "base/json_decode.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq {
namespace {

struct Person {
  std::string Name;
  bool operator==(const Person&) const = default;
};

struct Entry {
  std::string Path;
  int64_t Size = 0;
  bool Hidden = false;
  std::optional<Person> Owner;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> Hashes;
  // Lets a test compare a whole decoded record at once, nested members included.
  bool operator==(const Entry&) const = default;
};

struct Listing {
  std::vector<Entry> Files;
  bool operator==(const Listing&) const = default;
};

// These overloads share a namespace with their record types, which is how the decoder's templates
// find them from the argument type.
void DecodeRecord(JsonDecoder& in, const Json& j, Person& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "name", v.Name);
}

void DecodeRecord(JsonDecoder& in, const Json& j, Entry& v) {
  // Returns false for null after resetting the record, so a null list element becomes a default
  // Entry with no field read.
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "size", v.Size);
  in.Field(j, "hidden", v.Hidden);
  // Null or absent leaves the optional empty, while an object, even {}, makes it hold a Person.
  in.Field(j, "owner", v.Owner);
  in.Field(j, "tags", v.Tags);
  in.Field(j, "hashes", v.Hashes);
}

void DecodeRecord(JsonDecoder& in, const Json& j, Listing& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "files", v.Files);
}

TEST(JsonDecodeTest, FindJsonKeyPrefersTheExactSpelling) {
  struct Case {
    std::string_view doc;
    std::string_view key;
    std::optional<int> want;  // the value found, nothing when no key matches
  };
  const Case cases[] = {
      {R"({"apiKey":1})", "apiKey", 1},
      {R"({"APIKEY":1})", "apiKey", 1},
      {R"({"APIKEY":1,"apiKey":2})", "apiKey", 2},   // exact wins even when it comes later
      {R"({"ApiKey":1,"APIKEY":2})", "apiKey", 1},   // else the first folded match
      {"{\"\xE2\x84\xAAind\":3}", "kind", 3},        // the Kelvin sign folds to k
      {R"({"apiKeys":1})", "apiKey", std::nullopt},  // a longer key is another key
      {R"({})", "apiKey", std::nullopt},
      {R"([{"apiKey":1}])", "apiKey", std::nullopt},  // not an object
  };
  for (const auto& c : cases) {
    auto doc = ParseJson(c.doc);
    ASSERT_OK(doc);
    const Json* found = FindJsonKey(*doc, c.key);
    if (!c.want) {
      EXPECT_EQ(found, nullptr) << c.doc;
      // Stops before the checks below, which read through the pointer.
      continue;
    }
    ASSERT_NE(found, nullptr) << c.doc;
    EXPECT_EQ(found->get<int>(), *c.want) << c.doc;
  }
}

TEST(JsonDecodeTest, LenientRecords) {
  // The first entry mixes key spellings, unknown keys and nulls inside a list and a map, the
  // second has null or missing fields, and the third is null itself.
  auto got = ParseJsonAs<Listing>(R"({
    "FILES": [
      {"path": "a.md", "SIZE": 7, "hidden": true, "owner": {"Name": "Ann"}, "tags": ["x", null],
       "hashes": {"a.md": "h", "b.md": null}, "extra": {"ignored": [1, 2]}},
      {"path": null, "size": null, "owner": null, "tags": null},
      null
    ],
    "unknown": 1
  })");
  ASSERT_OK(got);
  // The null tag keeps its place in the list as an empty string, and the null hash keeps its key.
  Entry full{"a.md", 7, true, Person{"Ann"}, {"x", ""}, {{"a.md", "h"}, {"b.md", ""}}};
  EXPECT_EQ(*got, (Listing{{full, Entry{}, Entry{}}}));

  for (std::string_view empty : {"{}", "null"}) {
    auto zero = ParseJsonAs<Listing>(empty);
    ASSERT_OK(zero);
    EXPECT_EQ(*zero, Listing{}) << empty;
  }

  // A list works as the top-level type as well as in a field; each element goes to Person's
  // overload.
  auto list = ParseJsonAs<std::vector<Person>>(R"([{"name":"a"},{"NAME":"b"}])");
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<Person>{{"a"}, {"b"}}));
}

TEST(JsonDecodeTest, WrongTypesNameThePath) {
  struct Case {
    std::string_view body;
    std::string_view want;
  };
  // Paths show the key the record asked for, not the document's spelling, so "Size" is reported as
  // "size". Map keys appear as written, so "a.md" adds a dot of its own. 1.5 is no integer at all,
  // while 9223372036854775808 is one that lies just above the int64_t maximum, hence the different
  // wording.
  const Case cases[] = {
      {R"([])", "expected object, got array"},
      {R"({"files":{}})", "files: expected array, got object"},
      {R"({"files":[{},{"size":"9"}]})", "files[1].size: expected integer, got string"},
      {R"({"files":[{"Size":1.5}]})", "files[0].size: expected integer, got number"},
      {R"({"files":[{"size":9223372036854775808}]})", "files[0].size: expected 64-bit integer, got number"},
      {R"({"files":[{"hidden":"yes"}]})", "files[0].hidden: expected boolean, got string"},
      {R"({"files":[{"owner":[]}]})", "files[0].owner: expected object, got array"},
      {R"({"files":[{"owner":{"name":false}}]})", "files[0].owner.name: expected string, got boolean"},
      {R"({"files":[{"tags":["a",3]}]})", "files[0].tags[1]: expected string, got number"},
      {R"({"files":[{"hashes":{"a.md":1}}]})", "files[0].hashes.a.md: expected string, got number"},
      {R"({"files":[3]})", "files[0]: expected object, got number"},
      // Only the first mismatch is reported.
      {R"({"files":[{"path":1,"size":"x"}]})", "files[0].path: expected string, got number"},
  };
  for (const auto& c : cases) {
    auto got = ParseJsonAs<Listing>(c.body);
    ASSERT_FALSE(got.ok()) << c.body;
    EXPECT_EQ(got.error().message(), c.want) << c.body;
  }

  // Fails in ParseJson before any decoding starts. Only the prefix is compared, because the rest
  // is the library's wording.
  auto not_json = ParseJsonAs<Listing>("<html>");
  ASSERT_FALSE(not_json.ok());
  EXPECT_TRUE(not_json.error().message().starts_with("invalid JSON: ")) << not_json.error().message();
}

TEST(JsonDecodeTest, LargestAndSmallestIntegers) {
  // The largest value is parsed as unsigned and sits exactly on the range check's limit, which
  // still passes. The smallest is negative and takes the signed branch.
  auto got = ParseJsonAs<std::vector<Entry>>(
      R"([{"size":9223372036854775807},{"size":-9223372036854775808},{"size":0}])");
  ASSERT_OK(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Size, std::numeric_limits<int64_t>::max());
  EXPECT_EQ((*got)[1].Size, std::numeric_limits<int64_t>::min());
  EXPECT_EQ((*got)[2].Size, 0);
}

}  // namespace
}  // namespace vq
