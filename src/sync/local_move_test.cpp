/*
 * Runs moves in a temporary folder and checks both the outcome and the exact error text. FaultFs
 * stands in where a test needs a failure or a change at one particular step, which a real disk
 * can't produce on demand.
 */
#include "sync/local_move.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;

TEST(MoveLocalFileTest, MovesIntoNewFolders) {
  TempDir tmp;
  tmp.Write("Scenes/intro.md", "text");
  // Neither level of the target folder exists yet, so this passes only if the whole chain is
  // created.
  ASSERT_OK(moveLocalFile(tmp.path(), {"Scenes/intro.md", "Archive/2024/intro.md"}));
  EXPECT_EQ(tmp.Read("Archive/2024/intro.md"), "text");
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), tmp.Path("Scenes/intro.md")));
}

TEST(MoveLocalFileTest, NeverMovesOntoSomethingAlreadyThere) {
  TempDir tmp;
  tmp.Write("a.md", "synced");
  tmp.Write("notes/b.md.txt", "x");
  tmp.Write("b.md", "not synced here");  // e.g. excluded by .vqignore
  tmp.Mkdir("folder.md");
  // A folder blocks the move just as a file does, even though its name ends in ".md".
  for (const char* target : {"b.md", "folder.md"}) {
    const Error err = moveLocalFile(tmp.path(), {"a.md", target});
    EXPECT_EQ(err.message(),
              fmt::format("cannot follow the rename of a.md to {0}: something is already at {0} that "
                          "this project doesn't sync — move or remove it and sync again (nothing was "
                          "changed on the server)",
                          target));
  }
  EXPECT_EQ(tmp.Read("a.md"), "synced");
  EXPECT_EQ(tmp.Read("b.md"), "not synced here");
}

TEST(MoveLocalFileTest, KeepsAFileThatAppearsJustBeforeTheRename) {
  TempDir tmp;
  tmp.Write("a.md", "synced");
  testing::FaultFs fs;
  // The hook runs after the look at the target has found nothing, so only the no-replace rename
  // can notice the new file. A plain rename could overwrite it and lose "made meanwhile".
  fs.Before(testing::FsOp::kRenameNoReplace,
            [&](const std::string&) { tmp.Write("b.md", "made meanwhile"); });
  const Error err = moveLocalFile(tmp.path(), {"a.md", "b.md"}, fs);
  EXPECT_EQ(
      err.message(),
      "cannot follow the rename of a.md to b.md: something is already at b.md that this project doesn't "
      "sync — move or remove it and sync again (nothing was changed on the server)");
  EXPECT_EQ(tmp.Read("a.md"), "synced");
  EXPECT_EQ(tmp.Read("b.md"), "made meanwhile");
}

TEST(MoveLocalFileTest, ErrorsNameTheStep) {
  TempDir tmp;
  tmp.Write("a.md", "x");
  // The prefix tells which path was refused: "move" for the source, "move to" for the target.
  EXPECT_EQ(moveLocalFile(tmp.path(), {"../a.md", "b.md"}).message(),
            R"(move ../a.md: refusing path with a ".." segment: "../a.md")");
  // The leading slash makes the first segment empty, so an absolute path is refused by that rule.
  EXPECT_EQ(moveLocalFile(tmp.path(), {"a.md", "/etc/b.md"}).message(),
            R"(move to /etc/b.md: refusing path with an empty segment: "/etc/b.md")");

  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kLstat, Error::New("lstat: input/output error"));
  EXPECT_EQ(moveLocalFile(tmp.path(), {"a.md", "b.md"}, fs).message(),
            "move to b.md: lstat: input/output error");
  // Without this the Lstat fault would still fire first and the folder step would never be
  // reached.
  fs.ClearFaults();
  fs.FailOn(testing::FsOp::kMkdirAll, Error::New("mkdir: read-only file system"));
  EXPECT_EQ(moveLocalFile(tmp.path(), {"a.md", "x/b.md"}, fs).message(),
            "failed to create directory for x/b.md: mkdir: read-only file system");
  fs.ClearFaults();
  fs.FailOn(testing::FsOp::kRenameNoReplace, Error::New("rename: permission denied"));
  EXPECT_EQ(moveLocalFile(tmp.path(), {"a.md", "b.md"}, fs).message(),
            "failed to move a.md to b.md: rename: permission denied");
  // After five failed moves, each stopped at a different point, the source still has its content.
  EXPECT_EQ(tmp.Read("a.md"), "x");
}

}  // namespace
}  // namespace vq::sync
