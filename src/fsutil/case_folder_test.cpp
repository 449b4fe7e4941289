/*
 * Checks case-insensitive folder lookup and creation against real folders. Some expectations
 * depend on whether the file system itself folds case, so one test looks at the listing first and
 * then decides what to expect.
 */
#include "fsutil/case_folder.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "testsupport/test_util.h"

namespace vq::fsutil {
namespace {

using platform::FileSystem;

TEST(ExistingDirNameTest, MatchesFoldersUnderCaseFolding) {
  testing::TempDir dir;
  dir.Mkdir("Library");
  dir.Mkdir("\xC3\x89pique");  // Épique
  dir.Mkdir("KELVIN");
  dir.Write("notes", "a file, not a folder");
  // The Kelvin sign's literal is split before "elvin" because the "e" would otherwise be read as
  // one more hex digit of the \xAA escape.
  struct Case {
    std::string want;
    std::optional<std::string> found;
  } cases[] = {
      {"library", "Library"},
      {"LIBRARY", "Library"},
      {"\xC3\xA9PIQUE", "\xC3\x89pique"},
      {"\xE2\x84\xAA"
       "elvin",
       "KELVIN"},               // the Kelvin sign folds with K
      {"Notes", std::nullopt},  // files do not count
      {"Librar", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExistingDirName(dir.path(), c.want), c.found) << c.want;
  // A parent that cannot be listed counts as no match, not as an error.
  EXPECT_EQ(ExistingDirName(dir.Path("missing"), "x"), std::nullopt);
}

TEST(ExistingDirNameTest, FirstInListingOrderWins) {
  testing::TempDir dir;
  dir.Mkdir("npcs");
  dir.Mkdir("NPCs");
  auto entries = FileSystem::Default().ReadDir(dir.path());
  ASSERT_OK(entries);
  // One entry means both Mkdir calls reached the same folder, which kept its first spelling.
  if (entries->size() == 1) {
    // A file system that folds case (Windows) took the second spelling for the first folder.
    EXPECT_EQ(ExistingDirName(dir.path(), "Npcs"), "npcs");
  } else {
    EXPECT_EQ(ExistingDirName(dir.path(), "Npcs"), "NPCs");  // byte order puts upper case first
  }
}

// "LIBRARY/npcs/goblins" shows both halves: two levels take their spelling from disk, and the
// missing third keeps the one asked for, giving "Library/NPCs/goblins". An empty path creates
// nothing and returns "".
TEST(MkdirAllPreservingCaseTest, ReusesExistingSpellings) {
  struct Case {
    std::vector<std::string> existing;
    std::string rel;
    std::string want;
  } cases[] = {
      {{"Library"}, "library/npcs", "Library/npcs"},
      {{"Library/NPCs"}, "LIBRARY/npcs/goblins", "Library/NPCs/goblins"},
      {{}, "/a//b/", "a/b"},
      {{"a"}, "a", "a"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    for (const auto& e : c.existing) dir.Mkdir(e);
    auto got = MkdirAllPreservingCase(dir.path(), c.rel);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.want) << c.rel;
    EXPECT_TRUE(platform::IsDir(FileSystem::Default(), dir.Path(c.want))) << c.rel;
    if (c.want == "Library/npcs") {
      // No second spelling of the existing folder beside it.
      auto top = FileSystem::Default().ReadDir(dir.path());
      ASSERT_OK(top);
      ASSERT_EQ(top->size(), 1u);
      EXPECT_EQ(top->front().name, "Library");
    }
  }
}

TEST(MkdirAllPreservingCaseTest, ReturnsErrorOfLevelThatFailed) {
  testing::TempDir dir;
  dir.Write("Campaign/blocker", "a file where a folder should go");
  // "campaign" resolves to the existing "Campaign". The file "blocker" is no folder match, so
  // Mkdir is tried on it and fails, and since no folder is there either, that error is returned.
  auto got = MkdirAllPreservingCase(dir.path(), "campaign/blocker/c");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(ErrExist())) << got.error().message();
  // The message carries the on-disk spelling "Campaign", not the "campaign" that was asked for.
  EXPECT_NE(got.error().message().find(dir.Path("Campaign/blocker")), std::string::npos)
      << got.error().message();
  EXPECT_EQ(dir.Read("Campaign/blocker"), "a file where a folder should go");
}

TEST(MkdirAllPreservingCaseTest, RefusesSegmentsThatLeaveTheirParent) {
  struct Case {
    std::string rel;
    std::string want;
  } cases[] = {
      {"a/../../escape", R"(refusing folder name ".." in "a/../../escape")"},
      {"./a", R"(refusing folder name "." in "./a")"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // The root sits one level down so that an escape would land inside the test's own folder:
    // root/a/../../escape is "escape" beside "root".
    std::string inner = dir.Mkdir("root");
    auto got = MkdirAllPreservingCase(inner, c.rel);
    ASSERT_FALSE(got.ok()) << c.rel;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_FALSE(platform::Exists(FileSystem::Default(), dir.Path("escape")));
    // In the first case "a" is a valid segment ahead of the refused one, so an empty root shows
    // that checking finishes before creation starts.
    EXPECT_TRUE(FileSystem::Default().ReadDir(inner)->empty()) << c.rel;  // nothing created
  }
}

}  // namespace
}  // namespace vq::fsutil
