/*
 * Checks which folders count as empty for sync, how they are removed and where pruning upwards
 * stops. Most tests build a real tree in a TempDir, run one function and look at what is left on
 * disk. FaultFs stands in where a listing has to fail or a file has to appear in the middle of a
 * removal.
 */
#include "sync/empty_folders.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;

bool exists(const TempDir& tmp, std::string_view rel) {
  return platform::Exists(platform::FileSystem::Default(), tmp.Path(rel));
}

TEST(FolderKeepSetTest, MatchesFolderEntriesStrictlyInsideTheRoot) {
  // The keys are lower-cased with a trailing slash, so "Maps/" is stored as "maps/" and both
  // "/proj/maps" and "/proj/MAPS/" find it.
  const FolderKeepSet keep =
      ServerFolderKeepSet({{"", "Maps/", "e"}, {"", "maps/town.png", "t"}, {"", "a/..b/", "e"}});
  const std::string root = filepath::FromSlash("/proj");
  struct Case {
    std::string abs;
    bool want;
  } cases[] = {
      {"/proj/maps", true},                                      // any letter case
      {"/proj/MAPS/", true},    {"/proj/maps/town.png", false},  // a file entry is no folder to keep
      {"/proj", false},                                          // the root itself
      {"/other/maps", false},                                    // outside the root
      {"/proj/../maps", false}, {"/proj/a/..b", true},           // ".." only as a whole name climbs out
  };
  for (const Case& c : cases) EXPECT_EQ(keep.has(root, filepath::FromSlash(c.abs)), c.want) << c.abs;
  EXPECT_FALSE(FolderKeepSet().has(root, filepath::FromSlash("/proj/maps")));
}

TEST(EmptyFoldersTest, OnlyCruftAndEmptyFoldersCountAsEmpty) {
  TempDir tmp;
  tmp.Write("cruft/Thumbs.db", "x");
  // The check recurses: "deeper" has no entries and so is empty, which leaves "sub" and then
  // "cruft" holding nothing that counts.
  tmp.Write("cruft/sub/.DS_Store", "x");
  tmp.Mkdir("cruft/sub/deeper");
  tmp.Write("real/sub/notes.md", "x");
  tmp.Write("lookalike/thumbs.db", "x");  // names compare exactly
  EXPECT_TRUE(DirIsEmptyForSync(tmp.Path("cruft")));
  EXPECT_FALSE(DirIsEmptyForSync(tmp.Path("real")));
  EXPECT_FALSE(DirIsEmptyForSync(tmp.Path("lookalike")));
  EXPECT_FALSE(DirIsEmptyForSync(tmp.Path("missing")));
}

TEST(EmptyFoldersTest, UnreadableFolderIsNotEmpty) {
  TempDir tmp;
  tmp.Write("f/Thumbs.db", "x");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kReadDir, Error::New("open: permission denied"));
  EXPECT_FALSE(DirIsEmptyForSync(tmp.Path("f"), fs));
  // The plain Remove fails because of Thumbs.db, and the failed listing then stops the removal
  // before any file is deleted.
  EXPECT_FALSE(removeDirIfEmptyForSync(tmp.Path("f"), fs));
  EXPECT_TRUE(exists(tmp, "f/Thumbs.db"));
}

TEST(EmptyFoldersTest, RemovesAFolderOfCruftWithItsContents) {
  TempDir tmp;
  tmp.Write("f/Thumbs.db", "x");
  tmp.Mkdir("f/sub");
  EXPECT_TRUE(removeDirIfEmptyForSync(tmp.Path("f")));
  EXPECT_FALSE(exists(tmp, "f"));
  // Here not-found from Lstat is success, whereas DirIsEmptyForSync answers false for a missing
  // folder.
  EXPECT_TRUE(removeDirIfEmptyForSync(tmp.Path("f"))) << "a missing folder is gone already";
}

TEST(EmptyFoldersTest, KeepsWhatIsNotAFolderOfCruft) {
  TempDir tmp;
  tmp.Write("f/Thumbs.db", "x");
  tmp.Write("f/sub/keep.md", "x");
  tmp.Write("file.md", "x");
  // The whole tree is checked before anything is deleted, so Thumbs.db survives although it is
  // cruft; deleting while walking could lose it before keep.md is found.
  EXPECT_FALSE(removeDirIfEmptyForSync(tmp.Path("f")));
  EXPECT_TRUE(exists(tmp, "f/Thumbs.db"));
  EXPECT_FALSE(removeDirIfEmptyForSync(tmp.Path("file.md")));
  EXPECT_TRUE(exists(tmp, "file.md"));
}

TEST(EmptyFoldersTest, AFileThatAppearsDuringTheRemovalSurvives) {
  TempDir tmp;
  tmp.Write("f/Thumbs.db", "x");
  tmp.Write("f/desktop.ini", "x");
  testing::FaultFs fs;
  // The user saves a document into the folder once it was found empty, as its removal starts.
  int listings = 0;
  bool saved = false;
  fs.Before(testing::FsOp::kReadDir, [&](const std::string&) { ++listings; });
  auto save = [&](const std::string&) {
    // The first Remove, tried on the folder itself, comes before any listing and must not trigger
    // the save. The next one comes after the emptiness check, so new.md lands between that check
    // and the folder's own removal.
    if (listings > 0 && !saved) saved = !tmp.Write("f/new.md", "draft").empty();
  };
  fs.Before(testing::FsOp::kRemove, save);
  fs.Before(testing::FsOp::kRemoveAll, save);
  EXPECT_FALSE(removeDirIfEmptyForSync(tmp.Path("f"), fs));
  // Without this the test could pass with the file never written.
  ASSERT_TRUE(saved);
  EXPECT_EQ(tmp.Read("f/new.md"), "draft");
}

TEST(PruneEmptyParentsTest, StopsAtARealFile) {
  TempDir tmp;
  tmp.Mkdir("a/b/c");
  tmp.Write("a/b/Thumbs.db", "x");
  tmp.Write("a/keep.md", "x");
  // Removes c, then b, which holds only cruft, and stops at a because of keep.md.
  pruneEmptyParents(tmp.path(), tmp.Path("a/b/c"), FolderKeepSet());
  EXPECT_FALSE(exists(tmp, "a/b"));
  EXPECT_TRUE(exists(tmp, "a/keep.md"));
}

TEST(PruneEmptyParentsTest, StopsAtAFolderTheServerKeeps) {
  TempDir tmp;
  tmp.Mkdir("Kept/inner");
  // "kept/inner/" is not in the set, so inner goes; its parent matches "kept/" in spite of the
  // capital and ends the climb.
  pruneEmptyParents(tmp.path(), tmp.Path("Kept/inner"), ServerFolderKeepSet({{"", "kept/", "e"}}));
  EXPECT_FALSE(exists(tmp, "Kept/inner"));
  EXPECT_TRUE(exists(tmp, "Kept"));
}

TEST(PruneEmptyParentsTest, NeverRemovesTheRootOrLeavesIt) {
  TempDir tmp;
  tmp.Mkdir("proj/a");
  tmp.Mkdir("proj2/x");
  // With a gone, proj is itself empty, so only the comparison with the root keeps it.
  pruneEmptyParents(tmp.Path("proj"), tmp.Path("proj/a"), FolderKeepSet());
  EXPECT_FALSE(exists(tmp, "proj/a"));
  EXPECT_TRUE(exists(tmp, "proj"));
  // A sibling whose name merely starts with the root's is outside it.
  pruneEmptyParents(tmp.Path("proj"), tmp.Path("proj2/x"), FolderKeepSet());
  EXPECT_TRUE(exists(tmp, "proj2/x"));
}

}  // namespace
}  // namespace vq::sync
