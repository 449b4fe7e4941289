/*
 * Checks trashing against a real temporary folder, passing a fixed time so that batch ids have a
 * known start. The plain cases cover which files are taken, which folders are pruned and which
 * paths are refused. The others pass in a FaultFs whose hooks run just before a rename, either to
 * make it fail or to look at the disk at that moment. Results are read back through the default
 * file system and from the manifest, not only from the returned batch.
 */
#include "sync/trash_files.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using namespace std::chrono;
using vq::testing::FaultFs;
using vq::testing::FsOp;
using vq::testing::TempDir;

// 2026-12-14T09:57:10.5Z
const TimePoint kNow = TimePoint(seconds(1'797'242'230)) + milliseconds(500);

bool Exists(const TempDir& dir, std::string_view rel) {
  return platform::Exists(platform::FileSystem::Default(), dir.Path(rel));
}

// Spells out the layout on disk by hand, relative to the project root, so a change of layout shows
// up as a failing read.
std::string TrashedPath(const TrashBatch& batch, std::string_view rel) {
  return ".vq-trash/" + batch.BatchID + "/files/" + std::string(rel);
}

TEST(TrashFilesTest, MovesExistingFilesIntoANewBatchAndSkipsMissingOnes) {
  TempDir root;
  root.Write("a.md", "aaa");
  root.Write("notes/b.png", "bb");
  // A folder with a file-like name: it exists and is asked for, yet must be neither moved nor
  // listed.
  root.Mkdir("folder.md");
  auto got = trashFiles(root.path(), "camp", reasonServerDelete,
                        {"a.md", "gone.md", "folder.md", "notes/b.png"}, {}, PruneParents::kNo, kNow);
  ASSERT_OK(got);
  ASSERT_TRUE(got->has_value());
  const TrashBatch& batch = **got;
  // The sizes are the byte counts of "aaa" and "bb", in the order the paths were given.
  EXPECT_EQ(batch.Files, (std::vector<TrashedFile>{{"a.md", 3}, {"notes/b.png", 2}}));
  EXPECT_EQ(batch.Reason, "server_delete");
  EXPECT_EQ(batch.Project, "camp");
  EXPECT_FALSE(batch.Reviewed);
  // The id starts with kNow in UTC down to whole seconds, so the half second does not show. The
  // part after the last dash is not predicted here.
  EXPECT_TRUE(batch.BatchID.starts_with("20261214-095710-")) << batch.BatchID;

  EXPECT_FALSE(Exists(root, "a.md"));
  EXPECT_FALSE(Exists(root, "notes/b.png"));
  EXPECT_TRUE(Exists(root, "notes"));  // no pruning asked for
  EXPECT_TRUE(Exists(root, "folder.md"));
  EXPECT_EQ(root.Read(TrashedPath(batch, "a.md")), "aaa");
  EXPECT_EQ(root.Read(TrashedPath(batch, "notes/b.png")), "bb");
  // Reading the manifest back proves that what was returned is also what is on disk.
  auto loaded = LoadBatch(root.path(), batch.BatchID);
  ASSERT_OK(loaded);
  EXPECT_EQ(*loaded, batch);
}

TEST(TrashFilesTest, NothingToMoveMakesNoBatch) {
  TempDir root;
  // The two lists reach the two early returns: no paths at all, and paths of which none exists.
  // Both come before the manifest is written, so not even the trash folder may appear.
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{}, std::vector<std::string>{"gone.md"}}) {
    auto got = trashFiles(root.path(), "camp", reasonServerDelete, paths, {}, PruneParents::kYes, kNow);
    ASSERT_OK(got);
    EXPECT_FALSE(got->has_value());
  }
  EXPECT_FALSE(Exists(root, ".vq-trash"));
}

TEST(TrashFilesTest, PrunesEmptiedFoldersExceptKeptOnes) {
  TempDir root;
  root.Write("gone/deep/a.md", "a");
  // A folder holding nothing but .DS_Store must still count as empty, or "gone" would survive the
  // move of its only real file.
  root.Write("gone/.DS_Store", "");
  root.Write("kept/b.md", "b");
  root.Write("busy/c.md", "c");
  root.Write("busy/other.md", "o");
  // "kept" is emptied by the move just as "gone" is, so only this entry can explain why it stays.
  const FolderKeepSet keep({"kept/"});
  auto got = trashFiles(root.path(), "camp", reasonLeftSyncScope,
                        {"gone/deep/a.md", "kept/b.md", "busy/c.md"}, keep, PruneParents::kYes, kNow);
  ASSERT_OK(got);
  EXPECT_FALSE(Exists(root, "gone"));
  EXPECT_TRUE(Exists(root, "kept"));
  EXPECT_EQ(root.Read("busy/other.md"), "o");
}

TEST(TrashFilesTest, AGuardedPathStopsEverythingBeforeAnythingMoves) {
  TempDir root;
  root.Write("a.md", "a");
  // The refused path comes second, after a good one. If paths were checked one at a time between
  // moves, a.md would already be in the trash when the refusal came.
  for (const std::string hostile :
       {"../outside.md", "a/../../outside.md", "/etc/passwd", "\\\\host\\share\\x.md"}) {
    auto got =
        trashFiles(root.path(), "camp", reasonServerDelete, {"a.md", hostile}, {}, PruneParents::kYes, kNow);
    ASSERT_FALSE(got.ok()) << hostile;
    EXPECT_TRUE(got.error().message().starts_with("trash " + hostile + ": refusing"))
        << got.error().message();
    EXPECT_EQ(root.Read("a.md"), "a");
    EXPECT_FALSE(Exists(root, ".vq-trash"));
  }
}

TEST(TrashFilesTest, FallsBackToCopyWhenRenamingIsImpossible) {
  TempDir root;
  root.Write("notes/a.md", "content");
  FaultFs fs;
  // Renames out of the project fail as they do across volumes; the atomic write inside the
  // trash still renames its temporary file.
  fs.Before(FsOp::kRenameNoReplace, [&](const std::string& from) {
    // The fault is set anew before each such rename, depending on the source: an error for the
    // project file, and an empty Error for others such as the temporary file of the copy.
    fs.FailOn(FsOp::kRenameNoReplace,
              from == root.Path("notes/a.md") ? Error::New("rename: invalid cross-device link") : Error());
  });
  auto got =
      trashFiles(root.path(), "camp", reasonServerDelete, {"notes/a.md"}, {}, PruneParents::kYes, kNow, fs);
  ASSERT_OK(got);
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(root.Read(TrashedPath(**got, "notes/a.md")), "content");
  // Pruning follows a copied file just as it follows a renamed one.
  EXPECT_FALSE(Exists(root, "notes"));
}

// At every rename, where a kill could stop the process, each file is either still in place or
// in a batch whose manifest lists it.
TEST(TrashFilesTest, AKillAtAnyRenameLosesNoFile) {
  TempDir root;
  const std::vector<std::string> paths = {"a.md", "notes/b.md", "notes/deep/c.png"};
  for (const std::string& p : paths) root.Write(p, "content of " + p);
  FaultFs fs;
  int checks = 0;
  // Runs inside trashFiles, at the point where the rename has not yet happened. It looks at the
  // disk without going through `fs`, and a failed ASSERT here leaves only the lambda, not the
  // test.
  auto check = [&](const std::string&) {
    ++checks;
    auto batches = ListBatches(root.path());
    ASSERT_OK(batches);
    for (const std::string& p : paths) {
      if (Exists(root, p)) continue;
      bool listed = false;
      for (const TrashBatch& b : *batches) {
        for (const TrashedFile& f : b.Files) {
          // Being listed is not enough: the copy in that batch must also hold the full content.
          listed = listed || (f.Path == p && root.Read(TrashedPath(b, p)) == "content of " + p);
        }
      }
      EXPECT_TRUE(listed) << p << " at rename " << checks;
    }
  };
  fs.Before(FsOp::kRename, check);           // the manifest
  fs.Before(FsOp::kRenameNoReplace, check);  // the files
  auto got = trashFiles(root.path(), "camp", reasonServerDelete, paths, {}, PruneParents::kYes, kNow, fs);
  ASSERT_OK(got);
  EXPECT_GE(checks, 4);  // the manifest and the three files
}

TEST(TrashFilesTest, AFailedMoveKeepsTheMovedFilesInTheBatchAndTheRestInPlace) {
  TempDir root;
  for (const char* p : {"a.md", "b.md", "c.md"}) root.Write(p, p);
  FaultFs fs;
  fs.Before(FsOp::kRenameNoReplace, [&](const std::string& from) {
    // b.md can neither be renamed nor copied.
    Error err = from == root.Path("b.md") ? Error::New("rename b.md: device error") : Error();
    fs.FailOn(FsOp::kRenameNoReplace, err);
    // Without the read fault the copy fallback would rescue b.md. Both faults carry the same
    // error, so the message expected below is the same whichever of them is reported.
    fs.FailOn(FsOp::kReadFile, err);
  });
  auto got = trashFiles(root.path(), "camp", reasonServerDelete, {"a.md", "b.md", "c.md"}, {},
                        PruneParents::kYes, kNow, fs);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "trash move b.md: rename b.md: device error");
  EXPECT_EQ(root.Read("b.md"), "b.md");
  // The loop stops at the first failed move, so c.md is never tried.
  EXPECT_EQ(root.Read("c.md"), "c.md");
  auto batches = ListBatches(root.path());
  ASSERT_OK(batches);
  ASSERT_EQ(batches->size(), 1u);
  // The manifest first listed three files and was cut down to the one that moved. Its size is 4
  // because each file here holds its own name.
  EXPECT_EQ((*batches)[0].Files, (std::vector<TrashedFile>{{"a.md", 4}}));
  EXPECT_EQ(root.Read(TrashedPath((*batches)[0], "a.md")), "a.md");
}

TEST(TrashFilesTest, AFailedFirstMoveLeavesNoBatch) {
  TempDir root;
  root.Write("a.md", "a");
  FaultFs fs;
  fs.Before(FsOp::kRenameNoReplace, [&](const std::string& from) {
    Error err = from == root.Path("a.md") ? Error::New("rename a.md: denied") : Error();
    fs.FailOn(FsOp::kRenameNoReplace, err);
    fs.FailOn(FsOp::kReadFile, err);
  });
  auto got = trashFiles(root.path(), "camp", reasonServerDelete, {"a.md"}, {}, PruneParents::kYes, kNow, fs);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(root.Read("a.md"), "a");
  EXPECT_TRUE(ListBatches(root.path())->empty());
  // With nothing moved the batch folder is deleted, and then the trash folder too, since no other
  // batch is in it.
  EXPECT_FALSE(Exists(root, ".vq-trash"));
}

}  // namespace
}  // namespace vq::sync
