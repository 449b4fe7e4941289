/*
 * Checks the JSON form of the remote record, its round trip through a real file, and the two text
 * helpers for references and regions. The file tests each use a temporary folder as the project
 * root. ProjectRef is checked beside LoadRemote, because its answer switches to the folder name as
 * soon as no usable record is found.
 */
#include "config/remote.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/fs.h"
#include "testsupport/test_util.h"

namespace vq::config {
namespace {

TEST(RemoteTest, JsonFormOmitsEmptyFields) {
  struct Case {
    Remote remote;
    std::string want;
  };
  // Only an empty list is omitted. An empty string inside regions is written, since it means the
  // whole project and losing it would narrow the record.
  const Case cases[] = {
      {{"@g/k", "", {}, {}}, "{\n  \"ref\": \"@g/k\"\n}"},
      {{"", "", {}, {}}, "{\n  \"ref\": \"\"\n}"},
      {{"@g/k", "Guild", {"Library/NPCs", ""}, {"c1/x.md"}},
       "{\n  \"ref\": \"@g/k\",\n  \"owner\": \"Guild\",\n  \"regions\": [\n    \"Library/NPCs\",\n    "
       "\"\"\n  ],"
       "\n  \"outOfRegion\": [\n    \"c1/x.md\"\n  ]\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarshalIndent(ToJson(c.remote)), c.want);
}

TEST(RemoteTest, SaveAndLoadRoundTrip) {
  testing::TempDir tmp;
  const Remote remote{"@guild/keep", "The Guild", {"Library", "c1"}, {"c2/notes.md"}};
  ASSERT_OK(SaveRemote(tmp.path(), remote));
  auto info = platform::FileSystem::Default().Stat(remotePath(tmp.path()));
  ASSERT_OK(info);
  EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0600, platform::FileType::kRegular));
  auto loaded = LoadRemote(tmp.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, remote);
  EXPECT_EQ(ProjectRef(tmp.path()), "@guild/keep");
}

TEST(RemoteTest, UnusableRecordsCountAsAbsent) {
  // Blank, empty and absent refs, broken JSON, a ref of the wrong type, and an array in place of
  // the record.
  const char* const contents[] = {R"({"ref":"   "})", R"({"ref":""})", "{}",
                                  "{broken",          R"({"ref":7})",  R"([])"};
  for (const char* content : contents) {
    testing::TempDir tmp;
    const std::string root = tmp.Mkdir("my-campaign");
    tmp.Write("my-campaign/.vq/remote.json", content);
    EXPECT_FALSE(LoadRemote(root).has_value()) << content;
    EXPECT_EQ(ProjectRef(root), "my-campaign") << content;
  }
  testing::TempDir tmp;
  // Here not even the .vq folder exists, and the outcome is the same as for a damaged record.
  EXPECT_FALSE(LoadRemote(tmp.Mkdir("none")).has_value());
  EXPECT_EQ(ProjectRef(tmp.Path("none")), "none");
}

TEST(RemoteTest, ParseRef) {
  struct Case {
    std::string raw;
    ParsedRef want;
  };
  // Refused input must equal an empty ParsedRef, so "@guild/" may not leave "guild" behind in
  // owner.
  const Case cases[] = {
      {"@guild/keep", {"guild", "keep", true}},
      {"  @guild/keep\t", {"guild", "keep", true}},
      {"@a/b", {"a", "b", true}},
      {"@/keep", {}},
      {"@guild/", {}},
      {"@guild/a/b", {}},
      {"keep", {}},
      {"guild/keep", {}},
      {"@guild", {}},
      {"@", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRef(c.raw), c.want) << Quote(c.raw);
}

TEST(RemoteTest, DescribeRegions) {
  struct Case {
    std::vector<std::string> regions;
    std::string want;
  };
  // The second case puts the empty region last, so the name before it has to be discarded.
  const Case cases[] = {
      {{}, "nothing"},
      {{"Library/NPCs", ""}, "the whole project"},
      {{"a", "b"}, "a, b"},
      {{"only"}, "only"},
      {{""}, "the whole project"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeRegions(c.regions), c.want);
}

}  // namespace
}  // namespace vq::config
