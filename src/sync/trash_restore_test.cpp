/*
 * Makes real batches with trashFiles and checks what restoring them does to the project, the batch
 * folder and the manifest. Some tests change the disk between the two steps, by occupying a path,
 * deleting a trashed copy or rewriting the manifest; one does so in the middle of a move, through
 * a FaultFs hook. Assertions look at both sides, because a file that is not put back must still be
 * in the batch unless its trashed copy was already gone.
 */
#include "sync/trash_restore.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "sync/trash_files.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using vq::testing::TempDir;

// The project is a subfolder of the temporary folder, so a test can place a file outside the
// project and still have it cleaned up. Paths given to the helpers that read the disk therefore
// start with "proj/", while paths in a batch do not.
class TrashRestoreTest : public ::testing::Test {
 protected:
  bool Exists(std::string_view rel) const {
    return platform::Exists(platform::FileSystem::Default(), dir_.Path(rel));
  }

  // Trashes `files` (path, content) and returns the batch id.
  std::string Trash(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& [path, content] : files) {
      dir_.Write("proj/" + path, content);
      paths.push_back(path);
    }
    auto batch = trashFiles(root_, "camp", reasonServerDelete, paths, {}, PruneParents::kYes);
    EXPECT_OK(batch);
    // An empty id means the setup failed, which the EXPECT above has already recorded.
    return batch.ok() && batch->has_value() ? (*batch)->BatchID : "";
  }

  std::string Trashed(const std::string& id, std::string_view rel) const {
    return "proj/.vq-trash/" + id + "/files/" + std::string(rel);
  }

  TempDir dir_;
  // Must stay below dir_: members are initialized in the order they are declared, and this one
  // uses it.
  std::string root_ = dir_.Mkdir("proj");
};

TEST_F(TrashRestoreTest, RestoringAWholeBatchPutsEveryFileBackAndDeletesIt) {
  const std::string id = Trash({{"a.md", "A"}, {"notes/deep/b.png", "B"}});
  // Pruning took both folder levels away, so the restore has to make them again.
  ASSERT_FALSE(Exists("proj/notes"));
  RestoreResult result;
  ASSERT_OK(RestoreBatchFiles(root_, id, {}, result));
  EXPECT_EQ(result.Restored, 2);
  EXPECT_TRUE(result.Skipped.empty());
  EXPECT_TRUE(result.Missing.empty());
  EXPECT_EQ(dir_.Read("proj/a.md"), "A");
  EXPECT_EQ(dir_.Read("proj/notes/deep/b.png"), "B");
  EXPECT_FALSE(Exists("proj/.vq-trash/" + id));
}

TEST_F(TrashRestoreTest, AnOccupiedPathIsSkippedAndItsFileStaysInTheBatch) {
  const std::string id = Trash({{"a.md", "A"}, {"b.md", "B"}, {"c.md", "C"}});
  dir_.Write("proj/b.md", "new local b");
  RestoreResult result;
  ASSERT_OK(RestoreBatchFiles(root_, id, {}, result));
  EXPECT_EQ(result.Restored, 2);
  EXPECT_EQ(result.Skipped, std::vector<std::string>{"b.md"});
  EXPECT_EQ(dir_.Read("proj/b.md"), "new local b");
  EXPECT_EQ(dir_.Read(Trashed(id, "b.md")), "B");
  auto batch = LoadBatch(root_, id);
  ASSERT_OK(batch);
  // a.md and c.md have left the manifest, which now lists only the file that could not go back.
  EXPECT_EQ(batch->Files, (std::vector<TrashedFile>{{"b.md", 1}}));
  EXPECT_TRUE(batch->Reviewed);

  // Once the path is free again the file comes back and the batch goes.
  ASSERT_OK(platform::FileSystem::Default().Remove(dir_.Path("proj/b.md")));
  ASSERT_OK(RestoreBatchFiles(root_, id, {}, result));
  // The count is 1 and not 3, because each call clears `result` before it starts.
  EXPECT_EQ(result.Restored, 1);
  EXPECT_EQ(dir_.Read("proj/b.md"), "B");
  EXPECT_FALSE(Exists("proj/.vq-trash/" + id));
}

// A file made at the target after the restore looked, whether the trashed copy is renamed back
// or (where renaming is impossible) copied, is kept and the trashed copy stays in the batch.
TEST_F(TrashRestoreTest, AFileMadeAtTheTargetJustBeforeTheMoveIsNeverReplaced) {
  // Both rounds create b.md after the restore has found its path free, so only the move itself can
  // notice it.
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copied back" : "renamed back");
    const std::string id = Trash({{"a.md", "A"}, {"b.md", "B"}});
    testing::FaultFs fs;
    // a.md is first in the batch and is renamed back undisturbed, which gives the one restored
    // file expected below.
    fs.Before(testing::FsOp::kRenameNoReplace, [&](const std::string& from) {
      const bool trashed_b = from == dir_.Path(Trashed(id, "b.md"));
      if (trashed_b && !copy) dir_.Write("proj/b.md", "made meanwhile");
      // Failing the direct rename sends the move down the copy path.
      if (trashed_b && copy)
        fs.FailOn(testing::FsOp::kRenameNoReplace, Error::New("rename: cross-device link"));
      // This is the copy's last step, renaming its temporary file to b.md. The fault is cleared
      // first, so the rename really runs and meets the new file instead of the injected error.
      if (!trashed_b && copy && from.find(".b.md.tmp") != std::string::npos) {
        fs.ClearFaults();
        dir_.Write("proj/b.md", "made meanwhile");
      }
    });
    RestoreResult result;
    ASSERT_OK(RestoreBatchFiles(root_, id, {}, result, fs));
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(result.Skipped, std::vector<std::string>{"b.md"});
    EXPECT_EQ(dir_.Read("proj/a.md"), "A");
    EXPECT_EQ(dir_.Read("proj/b.md"), "made meanwhile");
    EXPECT_EQ(dir_.Read(Trashed(id, "b.md")), "B");
    auto batch = LoadBatch(root_, id);
    ASSERT_OK(batch);
    EXPECT_EQ(batch->Files, (std::vector<TrashedFile>{{"b.md", 1}}));
    // A copy that was refused at its last step must not leave its temporary file in the project.
    auto left = platform::FileSystem::Default().ReadDir(dir_.Path("proj"));
    ASSERT_OK(left);
    for (const auto& e : *left) EXPECT_FALSE(e.name.starts_with(".b.md.tmp")) << e.name;
    // The trash lies inside the project folder, so this also removes the batch left over from this
    // round.
    ASSERT_OK(platform::FileSystem::Default().RemoveAll(dir_.Path("proj")));
    ASSERT_OK(platform::FileSystem::Default().MkdirAll(root_, 0755));
  }
}

TEST_F(TrashRestoreTest, ATrashedCopyThatVanishedIsReportedMissingAndDropped) {
  const std::string id = Trash({{"a.md", "A"}, {"b.md", "B"}, {"c.md", "C"}});
  ASSERT_OK(platform::FileSystem::Default().Remove(dir_.Path(Trashed(id, "b.md"))));
  ASSERT_OK(platform::FileSystem::Default().Remove(dir_.Path(Trashed(id, "c.md"))));
  dir_.Write("proj/c.md", "local c");  // missing from the trash, whatever is at its path
  RestoreResult result;
  ASSERT_OK(RestoreBatchFiles(root_, id, {}, result));
  EXPECT_EQ(result.Restored, 1);
  EXPECT_TRUE(result.Skipped.empty());
  // c.md is both gone from the trash and occupied in the project. The trashed copy is looked at
  // first, so it counts as missing and not as skipped.
  EXPECT_EQ(result.Missing, (std::vector<std::string>{"b.md", "c.md"}));
  EXPECT_EQ(dir_.Read("proj/c.md"), "local c");
  // Missing files are not kept in the manifest, so nothing remains and the batch goes, though only
  // one of its three files came back.
  EXPECT_FALSE(Exists("proj/.vq-trash/" + id));
}

TEST_F(TrashRestoreTest, RestoringChosenPathsLeavesTheRestReviewed) {
  const std::string id = Trash({{"a.md", "A"}, {"notes/b.md", "B"}});
  RestoreResult result;
  // Backslashes in a requested path are turned into slashes before the lookup, so this matches the
  // entry "notes/b.md".
  ASSERT_OK(RestoreBatchFiles(root_, id, {"notes\\b.md"}, result));
  EXPECT_EQ(result.Restored, 1);
  EXPECT_EQ(dir_.Read("proj/notes/b.md"), "B");
  EXPECT_FALSE(Exists("proj/a.md"));
  auto batch = LoadBatch(root_, id);
  ASSERT_OK(batch);
  EXPECT_EQ(batch->Files, (std::vector<TrashedFile>{{"a.md", 1}}));
  EXPECT_TRUE(batch->Reviewed);
}

TEST_F(TrashRestoreTest, PathsNotInTheBatchFailBeforeAnythingMoves) {
  const std::string id = Trash({{"a.md", "A"}, {"b.md", "B"}});
  RestoreResult result;
  // a.md alone would be restorable. The other two differ from a listed path by folder or by letter
  // case, and the error names them in the order given.
  Error err = RestoreBatchFiles(root_, id, {"a.md", "notes/a.md", "B.md"}, result);
  EXPECT_EQ(err.message(), "path(s) not in batch " + id + ": notes/a.md, B.md");
  EXPECT_FALSE(Exists("proj/a.md"));
  EXPECT_EQ(dir_.Read(Trashed(id, "a.md")), "A");
  // The manifest is not rewritten on this error, so the mark stays unset.
  EXPECT_FALSE(LoadBatch(root_, id)->Reviewed);
}

TEST_F(TrashRestoreTest, ACorruptOrMissingManifestRestoresNothingAndLosesNothing) {
  const std::string id = Trash({{"a.md", "A"}});
  const std::string manifest = "proj/.vq-trash/" + id + "/manifest.json";
  RestoreResult result;
  // The first text is JSON cut off midway; the second parses, but its "files" is a string instead
  // of a list.
  for (const char* text : {"{\"files\": [", "{\"files\": \"a.md\"}"}) {
    dir_.Write(manifest, text);
    Error err = RestoreBatchFiles(root_, id, {}, result);
    EXPECT_TRUE(err.message().starts_with("reading trash batch " + id + ": ")) << err.message();
  }
  ASSERT_OK(platform::FileSystem::Default().Remove(dir_.Path(manifest)));
  EXPECT_TRUE(
      RestoreBatchFiles(root_, id, {}, result).message().starts_with("reading trash batch " + id + ": "));
  // An id with no batch behind it gets its own message, unlike a batch whose manifest cannot be
  // read.
  EXPECT_TRUE(RestoreBatchFiles(root_, "20200101-000000-abcdef", {}, result)
                  .message()
                  .starts_with("trash batch \"20200101-000000-abcdef\" not found"));
  EXPECT_EQ(result.Restored, 0);
  EXPECT_FALSE(Exists("proj/a.md"));
  EXPECT_EQ(dir_.Read(Trashed(id, "a.md")), "A");
}

// A manifest written by someone else must not make restore write outside the project, nor
// read from outside the batch.
TEST_F(TrashRestoreTest, HostilePathsInAManifestMoveNothing) {
  const std::string id = Trash({{"a.md", "A"}});
  dir_.Write("escape.md", "outside");  // where a "../escape.md" entry would read or write
  const std::string outsideAbs = dir_.Path("escape.md");
  const std::string hostile[] = {
      "../escape.md",          "notes/../../escape.md", outsideAbs, "..\\escape.md",
      "\\\\host\\share\\x.md", "\\rooted.md",           "",
  };
  for (const std::string& path : hostile) {
    TrashBatch batch = *LoadBatch(root_, id);
    // The good entry comes first, so a restore that moved files while still checking paths would
    // put a.md back and fail the checks below.
    batch.Files = {{"a.md", 1}, {path, 7}};
    ASSERT_OK(writeBatch(root_, batch));
    RestoreResult result;
    Error err = RestoreBatchFiles(root_, id, {}, result);
    // Refused as hostile, or on Windows an absolute path as a name it cannot hold.
    EXPECT_TRUE(err.message().starts_with("restore " + path + ": ")) << err.message();
    EXPECT_EQ(result.Restored, 0);
    EXPECT_FALSE(Exists("proj/a.md"));
    EXPECT_EQ(dir_.Read("escape.md"), "outside");
    // A refused path ends the restore before the manifest is touched, which also lets the next
    // round load the same batch.
    EXPECT_EQ(LoadBatch(root_, id)->Files.size(), 2u) << "the manifest stays as it was";
  }
  // A Windows drive path is refused where it means a drive, and elsewhere stays inside the
  // project as an odd name; either way nothing outside the project is touched.
  TrashBatch batch = *LoadBatch(root_, id);
  batch.Files = {{"C:/escape.md", 7}};
  ASSERT_OK(writeBatch(root_, batch));
  RestoreResult result;
  (void)RestoreBatchFiles(root_, id, {}, result);
  EXPECT_EQ(dir_.Read("escape.md"), "outside");
  // No trashed copy exists under this name, so even where the path is accepted the entry can only
  // be reported missing.
  EXPECT_EQ(result.Restored, 0);
}

}  // namespace
}  // namespace vq::sync
