/*
 * Checks how server repairs land on a real temporary folder: local renames, the path lists that
 * follow them, the user's messages and the rewritten documents. The fixture passes its lists by
 * pointer, so a test fills them, calls Apply, and then compares both the disk and the lists.
 * Failures and races that a disk won't produce on demand come from a fault-injecting file system
 * passed in place of the default one. Messages are compared in full where the wording is fixed,
 * and by prefix where the text of an underlying error follows.
 */
#include "sync/repairs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "sync/safe_path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using protocol::FileEntry;
using protocol::MoveItem;
using protocol::ReconciledFile;
using protocol::RewrittenFile;
using testing::TempDir;
using Paths = std::vector<std::string>;

// A name this machine cannot hold: longer than any file system allows for one segment.
const std::string kTooLong = std::string(300, 'n') + ".md";

// Stands in for the state Run holds when repairs arrive: two entry lists, three path lists and the
// reconciled files. All start empty, so a test sets only the lists it cares about.
class ApplyRepairsTest : public ::testing::Test {
 protected:
  // Passes the addresses of the members, so the renames show up in them after the call. The result
  // is the number of renames that counted as applied.
  int Apply(std::vector<MoveItem> renamed) {
    serverRepairs repairs;
    repairs.Renamed = std::move(renamed);
    return applyRepairs(repairs, root_.path(), {&local_, &pushed_}, {&pull_, &trash_, &del_}, reconciled_,
                        out_);
  }

  TempDir root_;
  std::vector<FileEntry> local_, pushed_;
  Paths pull_, trash_, del_;
  std::vector<ReconciledFile> reconciled_;
  std::ostringstream out_;
};

// Pins where a folder's paths end. Renaming maps must change "maps", "maps/" and everything below
// it, but not "mapsX.md" or "maps-old/a.md", which merely start with the same letters, nor
// "Maps/x.png", which differs in case. A plain prefix replacement would turn "mapsX.md" into
// "maps-2X.md".
TEST_F(ApplyRepairsTest, AFolderRenameMovesItAndEveryListFollows) {
  root_.Write("maps/town.png", "PNG");
  local_ = {{"maps/", "", 0, 0},
            {"maps/town.png", "h1", 3, 7},
            {"mapsX.md", "h2", 1, 1},
            {"Maps/x.png", "h3", 1, 1}};
  pushed_ = {{"maps/town.png", "h1", 3, 7}};
  pull_ = {"maps/sub/a.md", "other.md"};
  trash_ = {"maps"};
  del_ = {"maps-old/a.md"};
  reconciled_ = {{"maps/notes.md", "merged", "h4", std::nullopt}};

  EXPECT_EQ(Apply({{"maps", "maps-2"}}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(root_.Read("maps-2/town.png"), "PNG");
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root_.Path("maps")));
  EXPECT_EQ(local_, (std::vector<FileEntry>{{"maps-2/", "", 0, 0},
                                            {"maps-2/town.png", "h1", 3, 7},
                                            {"mapsX.md", "h2", 1, 1},
                                            {"Maps/x.png", "h3", 1, 1}}));
  EXPECT_EQ(pushed_[0].Path, "maps-2/town.png");
  EXPECT_EQ(pull_, (Paths{"maps-2/sub/a.md", "other.md"}));
  EXPECT_EQ(trash_, Paths{"maps-2"});
  EXPECT_EQ(del_, Paths{"maps-old/a.md"});
  EXPECT_EQ(reconciled_[0].Path, "maps-2/notes.md");
}

TEST_F(ApplyRepairsTest, EachRenameSucceedsOrIsReportedOnItsOwn) {
  root_.Write("taken.md", "mine");
  root_.Write("b.md", "B");
  root_.Write("c.md", "C");
  // The over-long name is listed though it can't be on disk: its rename has nothing to move here,
  // yet the list must still change to short.md.
  pull_ = {"b.md", "c.md", kTooLong};
  const int applied = Apply({
      {kTooLong, "short.md"},   // cannot exist here: nothing to rename, still applied
      {"b.md", "taken.md"},     // target exists: refused
      {"gone.md", "fresh.md"},  // no local copy: nothing to do
      {"c.md", "C/c.md"},
  });
  // Three of four: only b.md is refused. A missing source counts as applied, and C/c.md works
  // although folder C did not exist before.
  EXPECT_EQ(applied, 3);
  EXPECT_EQ(out_.str(), "  ⚠ Could not rename b.md locally: taken.md already exists locally\n");
  EXPECT_EQ(pull_, (Paths{"b.md", "C/c.md", "short.md"}));
  EXPECT_EQ(root_.Read("taken.md"), "mine");
  EXPECT_EQ(root_.Read("b.md"), "B");
  EXPECT_EQ(root_.Read("C/c.md"), "C");
}

// An over-long name is treated differently at each end. As a source it means there is nothing to
// rename and succeeds, as in the test above; as the target of an existing file it is an error,
// because that file would have nowhere to go.
TEST(RenameLocalCopyTest, RefusesPathsOutsideTheProject) {
  TempDir root;
  root.Write("a.md", "A");
  for (const MoveItem& move :
       {MoveItem{"../a.md", "b.md"}, MoveItem{"a.md", "../b.md"}, MoveItem{"a.md", kTooLong}}) {
    Error err = renameLocalCopy(root.path(), move);
    EXPECT_FALSE(err.ok()) << move.From << " -> " << move.To;
  }
  EXPECT_EQ(root.Read("a.md"), "A");
}

// A failed look at the file must not pass for "no such file", which would report success for a
// rename that never happened.
TEST(RenameLocalCopyTest, AnExaminationFailureIsReturned) {
  TempDir root;
  root.Write("a.md", "A");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kLstat, Error::New("disk on fire"));
  EXPECT_EQ(renameLocalCopy(root.path(), {"a.md", "b.md"}, fs).message(), "disk on fire");
  EXPECT_EQ(fs.CallCount(testing::FsOp::kRename), 0);
}

TEST(RenameLocalCopyTest, AFileMadeAtTheTargetMeanwhileIsKept) {
  TempDir root;
  root.Write("a.md", "A");
  testing::FaultFs fs;
  // The hook creates b.md just before the no-replace rename runs, too late for an earlier check of
  // the target to see it. The refusal must therefore come from the rename itself, with the same
  // message as for a target found in advance.
  fs.Before(testing::FsOp::kRenameNoReplace, [&](const std::string&) { root.Write("b.md", "theirs"); });
  EXPECT_EQ(renameLocalCopy(root.path(), {"a.md", "b.md"}, fs).message(), "b.md already exists locally");
  EXPECT_EQ(root.Read("b.md"), "theirs");
  EXPECT_EQ(root.Read("a.md"), "A");
}

TEST(DescribeRepairsTest, Texts) {
  EXPECT_EQ(describeRepairs({}), "");
  // The text ends without a line break because Run adds one when it prints it. One file and two
  // files are both tried for the singular and plural wording.
  EXPECT_EQ(describeRepairs({{"a:b.md", "a_b.md"}}),
            "  Renamed 1 file for Windows compatibility:\n    a:b.md → a_b.md\n"
            "  Run \"vq validate\" to catch these before they sync.");
  EXPECT_EQ(describeRepairs({{"x.md.", "x.md"}, {"CON.md", "CON_.md"}}),
            "  Renamed 2 files for Windows compatibility:\n    x.md. → x.md\n    CON.md → CON_.md\n"
            "  Run \"vq validate\" to catch these before they sync.");
}

TEST(WriteRewrittenFilesTest, WritesEachFileAndRecordsTheLast) {
  TempDir root;
  root.Write("a.md", "old");
  rewrittenFiles into;
  std::ostringstream out;
  // a.md comes twice, but the expected hash covers only "old". The second write finds "# A v1\n"
  // on disk, so text written earlier in the same call must count as replaceable too.
  ASSERT_OK(writeRewrittenFiles(
      root.path(), {{"a.md", "# A v1\n", "h1"}, {"new/deep/b.md", "# B\n", "h2"}, {"a.md", "# A v2\n", "h3"}},
      {{"a.md", platform::Sha256Hex("old")}}, into, out));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(root.Read("a.md"), "# A v2\n");
  EXPECT_EQ(root.Read("new/deep/b.md"), "# B\n");
  auto info = platform::FileSystem::Default().Stat(root.Path("new/deep/b.md"));
  ASSERT_OK(info);
  EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0644, platform::FileType::kRegular));
  // Two records for three writes: the map is keyed by path, so the second a.md replaces the first,
  // hash included.
  ASSERT_EQ(into.size(), 2u);
  EXPECT_EQ(into["a.md"], (RewrittenFile{"a.md", "# A v2\n", "h3"}));
  EXPECT_EQ(into["new/deep/b.md"].ContentHash, "h2");
}

TEST(WriteRewrittenFilesTest, TheFirstFailureEndsTheWriting) {
  TempDir root;
  // A plain file named blocker makes creating the folder for blocker/x.md fail without any
  // injected fault.
  root.Write("blocker", "a file where a folder should be");
  const struct {
    const char* name;
    RewrittenFile bad;
    std::string want_prefix;
  } cases[] = {
      {"refused path", {"../evil.md", "x", "h"}, "rebased file: "},
      {"folder cannot be made", {"blocker/x.md", "x", "h"}, "failed to create directory for blocker/x.md: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rewrittenFiles into;
    std::ostringstream out;
    // first.md is written by the first case and replaced by the second.
    Error err = writeRewrittenFiles(root.path(), {{"first.md", "1", "h1"}, c.bad, {"later.md", "2", "h2"}},
                                    {{"first.md", platform::Sha256Hex("1")}}, into, out);
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.message().starts_with(c.want_prefix)) << err.message();
    EXPECT_EQ(root.Read("first.md"), "1");
    // Only first.md, written before the failure, is recorded. The map is new for each case, while
    // the folder on disk is shared.
    EXPECT_EQ(into.size(), 1u);
    EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root.Path("later.md")));
  }
}

TEST(WriteRewrittenFilesTest, AWriteFailureNamesTheFile) {
  TempDir root;
  testing::FaultFs fs;
  // Failing the creation of the temporary file stops the write before a.md itself is touched, so
  // nothing may be recorded either.
  fs.FailOn(testing::FsOp::kCreateTemp, Error::New("no space left"));
  rewrittenFiles into;
  std::ostringstream out;
  Error err = writeRewrittenFiles(root.path(), {{"a.md", "x", "h"}}, {}, into, out, fs);
  EXPECT_TRUE(err.message().starts_with("failed to write rebased a.md: ")) << err.message();
  EXPECT_TRUE(into.empty());
}

// The server's link fixes replace a local file only while it holds the version the server
// fixed; a copy with edits of its own, or one this copy never synced, is left for the next pass
// to merge.
TEST(WriteRewrittenFilesTest, LeavesAloneACopyThatIsNotTheOneTheServerFixed) {
  TempDir root;
  root.Write("synced.md", "# Synced\n");
  root.Write("edited.md", "# Edited here\n");
  root.Write("stranger.md", "# Never synced\n");
  // edited.md is listed with a hash its local text no longer matches, and stranger.md isn't listed
  // at all. Both are left alone, but for different reasons, so the two messages differ.
  const pathHashes expected = {{"synced.md", platform::Sha256Hex("# Synced\n")},
                               {"edited.md", platform::Sha256Hex("# As last synced\n")}};
  rewrittenFiles into;
  std::ostringstream out;
  ASSERT_OK(writeRewrittenFiles(root.path(),
                                {{"synced.md", "# Synced, links fixed\n", "h1"},
                                 {"edited.md", "# As last synced, links fixed\n", "h2"},
                                 {"stranger.md", "# Fixed\n", "h3"}},
                                expected, into, out));
  EXPECT_EQ(root.Read("synced.md"), "# Synced, links fixed\n");
  EXPECT_EQ(root.Read("edited.md"), "# Edited here\n");
  EXPECT_EQ(root.Read("stranger.md"), "# Never synced\n");
  EXPECT_EQ(
      out.str(),
      "  Left edited.md alone — the server fixed links in it, but the copy here is not the one it fixed (it "
      "has edits of its own). The next sync merges the two.\n"
      "  Left stranger.md alone — the server fixed links in it, but the copy here is not the one it fixed "
      "(it "
      "was never synced here). The next sync merges the two.\n");
  ASSERT_EQ(into.size(), 1u);
  EXPECT_TRUE(into.contains("synced.md"));
}

}  // namespace
}  // namespace vq::sync
