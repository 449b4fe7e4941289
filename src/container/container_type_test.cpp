/*
 * Checks the type line in two stages: upsertType and ParseType on plain strings, then Declare,
 * DeclaredType and Is on files in a temporary folder. The string cases compare the whole output,
 * so a lost or added line break fails them too. The file cases pass no file system and so run on
 * the default one, each with its own subfolder.
 */
#include "container/container_type.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::container {
namespace {

TEST(ContainerTypeTest, UpsertTypeKeepsEverythingElse) {
  const struct {
    const char* name;
    std::string before;
    Type t;
    std::string after;
  } cases[] = {
      {"empty", "", kCampaign, "---\ntype: campaign\n---\n"},
      {"white space only", " \n\t\n", kSession, "---\ntype: session\n---\n"},
      {"front matter with a title and a body", "---\ntitle: Keep\n---\n# Keep\n\nText.\n", kCampaign,
       "---\ntitle: Keep\ntype: campaign\n---\n# Keep\n\nText.\n"},
      {"another value is replaced in place", "---\na: 1\ntype: npc\nb: 2\n---\n", kSession,
       "---\na: 1\ntype: session\nb: 2\n---\n"},
      {"two type lines are both replaced", "---\ntype: a\n  type : b\n---\nbody", kCampaign,
       "---\ntype: campaign\ntype: campaign\n---\nbody"},
      {"blank lines at the ends of the block go, the type line goes last", "---\n\nicon: map\n\n---\n",
       kCampaign, "---\nicon: map\n\ntype: campaign\n---\n"},
      {"an empty block", "---\n\n---\nbody\n", kSession, "---\ntype: session\n---\nbody\n"},
      {"no front matter: a block above the text", "\n\nword", kSession, "---\ntype: session\n---\n\nword"},
      {"opening dashes without closing ones", "---\nicon: x\n", kSession,
       "---\ntype: session\n---\n\n---\nicon: x\n"},
      {"a key merely starting with type is not the type", "---\ntypeface: serif\n---\n", kCampaign,
       "---\ntypeface: serif\ntype: campaign\n---\n"},
  };
  // The case name is printed on a failure, and EXPECT lets the remaining cases run.
  for (const auto& c : cases) {
    EXPECT_EQ(upsertType(c.before, c.t), c.after) << c.name;
  }
}

TEST(ContainerTypeTest, ParseType) {
  EXPECT_EQ(ParseType("  Campaign "), kCampaign);
  EXPECT_EQ(ParseType("SESSION"), kSession);
  // The whole word must match: a longer text starting with a known name is no type.
  EXPECT_EQ(ParseType("campaigns"), std::nullopt);
  EXPECT_EQ(ParseType(""), std::nullopt);
  EXPECT_EQ(TypeNames(), (std::vector<std::string>{"campaign", "session"}));
}

TEST(ContainerTypeTest, DeclareAndReadBack) {
  testing::TempDir tmp;
  const std::string dir = tmp.Mkdir("c1");
  EXPECT_EQ(DeclaredType(dir), std::nullopt);  // no metadata.md
  // Declare starts from a missing file here, so upsertType gets empty text and returns only the
  // block.
  ASSERT_OK(Declare(dir, kCampaign));
  EXPECT_EQ(tmp.Read("c1/metadata.md"), "---\ntype: campaign\n---\n");
  EXPECT_TRUE(Is(dir, kCampaign));
  EXPECT_FALSE(Is(dir, kSession));

  tmp.Write("c2/metadata.md", "---\nicon: map\ntype: Campaign\ntype: session\n---\n");
  EXPECT_EQ(DeclaredType(tmp.Path("c2")), kCampaign);  // the first line decides, in any case
  tmp.Write("c3/metadata.md", "type: campaign\n");     // not front matter
  EXPECT_EQ(DeclaredType(tmp.Path("c3")), std::nullopt);
  // The line is found and read, but ParseType knows no such name, so the result is the same as for
  // no line.
  tmp.Write("c4/metadata.md", "---\ntype: dungeon\n---\n");
  EXPECT_EQ(DeclaredType(tmp.Path("c4")), std::nullopt);
}

}  // namespace
}  // namespace vq::container
