/*
 * Creates campaigns and sessions in a temporary folder that each test makes for itself, then
 * checks the files written and the error texts. AddCampaign is the setup step for the other tests
 * too, so a change to its layout can break them all. File contents and most messages are compared
 * in full, so new template wording has to be repeated here.
 */
#include "project/sessions.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::project {
namespace {

bool Exists(const testing::TempDir& tmp, std::string_view rel) {
  return platform::Exists(platform::FileSystem::Default(), tmp.Path(rel));
}

TEST(SessionsTest, AddCampaignLaysOutTheCampaignAndItsFirstSession) {
  testing::TempDir tmp;
  ASSERT_OK(AddCampaign(tmp.path(), "c1"));
  EXPECT_EQ(tmp.Read("c1/campaign-info.md"), "# c1\n\nA new campaign.\n");
  EXPECT_EQ(tmp.Read("c1/campaign-state.md"), "# Campaign State\n\n## NPCs\n\n## Quests\n\n## Factions\n");
  EXPECT_EQ(tmp.Read("c1/party-state.md"),
            "# Party State\n\n## Level\n1\n\n## Gold\n0 gp\n\n## Notable Inventory\n\n## Conditions\n");
  EXPECT_EQ(tmp.Read("c1/metadata.md"), "---\ntype: campaign\n---\n");
  EXPECT_TRUE(platform::IsDir(platform::FileSystem::Default(), tmp.Path("c1/party")));
  EXPECT_EQ(tmp.Read("c1/session-1/session.md"), "---\ntype: session-summary\n---\n\n# Session 1\n");
  EXPECT_EQ(tmp.Read("c1/session-1/metadata.md"), "---\ntype: session\n---\n");
  EXPECT_TRUE(Exists(tmp, "c1/session-1/npcs"));
  EXPECT_TRUE(Exists(tmp, "c1/session-1/scenes"));

  // The folder from the first call still exists, so the same name is refused rather than laid out
  // again.
  EXPECT_EQ(AddCampaign(tmp.path(), "c1").message(), "directory \"c1\" already exists");
}

TEST(SessionsTest, AddSessionNumbersAndTitles) {
  testing::TempDir tmp;
  ASSERT_OK(AddCampaign(tmp.path(), "c1"));
  // The next number is one above the highest session folder, not the first gap: AddCampaign made
  // session-1 and this adds session-3, so the answer is 4. session-x has no number and session-9
  // is a plain file, so neither counts.
  tmp.Mkdir("c1/session-3");
  tmp.Mkdir("c1/session-x");
  tmp.Write("c1/session-9", "a file");
  EXPECT_EQ(*nextSessionNumber(tmp.Path("c1")), 4);

  // Number 0 asks for the next number, 4 as worked out above.
  Result<std::string> made = AddSession(tmp.path(), "c1", {0, "The Keep"});
  ASSERT_OK(made);
  EXPECT_EQ(*made, tmp.Path("c1/session-4"));
  EXPECT_EQ(tmp.Read("c1/session-4/session.md"),
            "---\ntype: session-summary\n---\n\n# Session 4: The Keep\n");

  // An explicit number may skip ahead, from 4 to 12 here, and an empty title drops the colon too.
  ASSERT_OK(AddSession(tmp.path(), "c1", {12, ""}));
  EXPECT_EQ(tmp.Read("c1/session-12/session.md"), "---\ntype: session-summary\n---\n\n# Session 12\n");
}

TEST(SessionsTest, AddSessionRefusals) {
  testing::TempDir tmp;
  ASSERT_OK(AddCampaign(tmp.path(), "c1"));
  tmp.Mkdir("notes");
  tmp.Write("file.md", "x");
  // The rows rely on the setup above: c1 already holds session-1, file.md is no folder, and notes
  // is a folder without campaign metadata.
  const struct {
    std::string campaign;
    int64_t number;
    std::string want;
  } cases[] = {
      {"c1", 1, "session directory \"session-1\" already exists in campaign \"c1\""},
      {"c1", -2, "session number must be 1 or more (got -2)"},
      {"file.md", 0, "campaign \"file.md\" is not a directory"},
      {"notes", 0,
       "\"notes\" is not a campaign — its metadata.md does not declare `type: campaign`\n"
       "       add `type: campaign` to it, or run `vq add-campaign notes` to create one"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = AddSession(tmp.path(), c.campaign, {c.number, ""});
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // The text after the last colon comes from the failed file access, so only the part before it is
  // compared. The check on ErrNotExist shows that the wrapped cause can still be recognised.
  Result<std::string> missing = AddSession(tmp.path(), "gone", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(
      missing.error().message().starts_with("campaign \"gone\" not found at " + tmp.Path("gone") + ": "));
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  // A folder of this name would mean that number -2 was refused only after its folder had been
  // made.
  EXPECT_FALSE(Exists(tmp, "c1/session--2"));
}

TEST(SessionsTest, ListCampaigns) {
  testing::TempDir tmp;
  ASSERT_OK(AddCampaign(tmp.path(), "b"));
  // A plain folder is searched further, so the campaign inside it is listed by its path from the
  // root, "a/c1".
  tmp.Mkdir("a");
  ASSERT_OK(AddCampaign(tmp.Path("a"), "c1"));
  tmp.Write("Library/x/metadata.md", "---\ntype: campaign\n---\n");  // the Library holds none
  tmp.Write(".hidden/metadata.md", "---\ntype: campaign\n---\n");
  tmp.Write("b/inner/metadata.md", "---\ntype: campaign\n---\n");  // campaigns do not nest
  // The capital C still counts: the type is matched without regard to case.
  tmp.Write("d/metadata.md", "---\ntype: Campaign\n---\n");
  Result<std::vector<std::string>> found = listCampaigns(tmp.path());
  ASSERT_OK(found);
  EXPECT_EQ(*found, (std::vector<std::string>{"a/c1", "b", "d"}));
}

}  // namespace
}  // namespace vq::project
