/*
 * Exercises listing, restoring and emptying the local trash against a real temporary project
 * folder. The fixture builds the project, trashes files through the sync code and runs whole
 * command lines with captured output and a scripted standard input. One test calls the list
 * handler directly, because passing in a fixed time gives exact ages; the others go through the
 * root command and so also cover argument parsing and error printing. The tests rely on starting
 * with an empty trash and check later output against the batch ids that trashing returned.
 */
#include "cli/trash_commands.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/root.h"
#include "cmdline/run_capture.h"
#include "platform/path.h"
#include "sync/trash_batch.h"
#include "sync/trash_files.h"
#include "testsupport/home_fixture.h"

namespace vq::cli {
namespace {

using namespace std::chrono;
using cmdline::Captured;
using cmdline::RunCaptured;

// 2026-12-14T09:57:10Z
const TimePoint kNow = TimePoint(seconds(1'797'242'230));

sync::TrashBatch MakeBatch(std::string id, TimePoint created, std::string reason, int files,
                           bool reviewed = false) {
  // Only the record is built: the listed files n0.md, n1.md and so on never exist on disk, which
  // is enough for a listing.
  sync::TrashBatch batch{std::move(id), created, "camp", std::move(reason), {}, reviewed};
  for (int i = 0; i < files; ++i) batch.Files.push_back({"npcs/n" + std::to_string(i) + ".md", 10});
  return batch;
}

// A project folder (it holds Library/) with the working directory inside it, so every command
// has to find the root from below.
class TrashCommandsTest : public config::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    root_ = filepath::Join(work_, "camp");
    tmp_.Mkdir("work/camp/Library");
    Chdir(tmp_.Mkdir("work/camp/npcs"));
  }

  Captured Run(const std::vector<std::string>& args, const std::string& input = "") {
    // A new command tree for each call, so flag values parsed by one run cannot leak into the
    // next.
    auto root = NewRootCommand();
    std::istringstream in(input);
    root->SetIn(&in);
    Captured r = RunCaptured(*root, args);
    // Reading on from the same stream once the command has finished gives exactly what it did not
    // consume; istreambuf_iterator keeps whitespace too.
    unread_ = std::string(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  // Trashes files written with their own path as content; returns the batch id.
  std::string Trash(const std::vector<std::string>& paths, TimePoint at = system_clock::now()) {
    // The path doubles as the content, so a restored file can be recognised by reading it.
    for (const std::string& p : paths) tmp_.Write("work/camp/" + p, p);
    auto batch =
        sync::trashFiles(root_, "camp", sync::reasonServerDelete, paths, {}, sync::PruneParents::kNo, at);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void;
    // a failure or an absent batch gives an empty id.
    EXPECT_OK(batch);
    return batch.ok() && batch->has_value() ? (*batch)->BatchID : "";
  }

  bool Exists(const std::string& rel) const {
    return platform::Exists(platform::FileSystem::Default(), filepath::Join(root_, rel));
  }

  std::string root_;
  std::string unread_;  // what the command left of its standard input
};

TEST_F(TrashCommandsTest, ListPrintsEachBatchWithItsTagReasonAndFirstTenPaths) {
  // Six batches that each print differently. Twelve files pass the limit of ten paths and leave
  // "... and 2 more"; an age of 26h3m12.4s loses its fraction and prints as 26h3m12s; a reviewed
  // conflict shows "(reviewed)" in place of the conflict mark; an empty reason drops the reason
  // line.
  for (const sync::TrashBatch& b : {
           MakeBatch("20261214-095700-aaaaaa", kNow - seconds(10), "server_delete", 3),
           MakeBatch("20261213-075358-bbbbbb",
                     kNow - (hours(26) + minutes(3) + seconds(12)) - milliseconds(400), "server_delete", 12),
           MakeBatch("20261213-000000-cccccc", kNow - hours(34), "left_sync_scope", 1),
           MakeBatch("20261212-000000-dddddd", kNow - hours(58), "conflict", 1),
           MakeBatch("20261211-000000-eeeeee", kNow - hours(82), "conflict", 1, true),
           MakeBatch("20261210-000000-ffffff", kNow - hours(106), "", 1),
       }) {
    ASSERT_OK(sync::writeBatch(root_, b));
  }
  std::ostringstream out;
  ASSERT_OK(RunTrashList(root_, kNow, out));
  EXPECT_EQ(out.str(),
            "20261214-095700-aaaaaa — 3 file(s), 10s ago\n"
            "  reason: server_delete\n"
            "  npcs/n0.md\n  npcs/n1.md\n  npcs/n2.md\n"
            "\n"
            "20261213-075358-bbbbbb — 12 file(s), 26h3m12s ago  ⚠ bulk\n"
            "  reason: server_delete\n"
            "  npcs/n0.md\n  npcs/n1.md\n  npcs/n2.md\n  npcs/n3.md\n  npcs/n4.md\n"
            "  npcs/n5.md\n  npcs/n6.md\n  npcs/n7.md\n  npcs/n8.md\n  npcs/n9.md\n"
            "  ... and 2 more\n"
            "\n"
            "20261213-000000-cccccc — 1 file(s), 34h0m0s ago  moved out of sync\n"
            "  reason: left_sync_scope\n"
            "  npcs/n0.md\n"
            "\n"
            "20261212-000000-dddddd — 1 file(s), 58h0m0s ago  ⚠ conflict\n"
            "  reason: conflict\n"
            "  npcs/n0.md\n"
            "\n"
            "20261211-000000-eeeeee — 1 file(s), 82h0m0s ago  (reviewed)\n"
            "  reason: conflict\n"
            "  npcs/n0.md\n"
            "\n"
            "20261210-000000-ffffff — 1 file(s), 106h0m0s ago\n"
            "  npcs/n0.md\n");
}

TEST_F(TrashCommandsTest, ListThroughTheCommandLine) {
  // Nothing has been trashed yet, and listing an empty trash is a success with a message, not an
  // error.
  Captured empty = Run({"trash", "list"});
  ASSERT_OK(empty.err);
  EXPECT_EQ(empty.out, "Trash is empty.\n");

  const std::string id = Trash({"npcs/a.md"});
  Captured r = Run({"trash", "list"});
  ASSERT_OK(r.err);
  // Trash used the real clock, so the age is matched as any number of seconds. regex_match has to
  // cover the whole output, so extra text would fail the test.
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(id + " — 1 file\\(s\\), \\d+s ago\n  reason: server_delete\n  npcs/a.md\n")))
      << r.out;
}

TEST_F(TrashCommandsTest, RestoreLatestNeedsABatchAndTakesTheNewest) {
  Captured none = Run({"trash", "restore", "latest"});
  // Unlike list, restoring the latest batch of an empty trash is an error, and the usage text
  // follows it on the error stream.
  EXPECT_EQ(none.err.message(), "trash is empty");
  EXPECT_TRUE(none.err_text.starts_with("Error: trash is empty\nUsage:\n")) << none.err_text;

  // Made an hour apart, so which batch is newest does not hang on the resolution of the clock.
  const std::string older = Trash({"npcs/old.md"}, system_clock::now() - hours(1));
  const std::string newer = Trash({"npcs/new.md"});
  Captured r = Run({"trash", "restore", "latest"});
  ASSERT_OK(r.err);
  EXPECT_EQ(r.out, "Restored 1 file(s) from " + newer +
                       ".\n\nNext sync will push the restored file(s) back to the server.\n");
  EXPECT_EQ(tmp_.Read("work/camp/npcs/new.md"), "npcs/new.md");
  // The older batch is untouched: its file is still away from the project and its record still
  // loads.
  EXPECT_FALSE(Exists("npcs/old.md"));
  EXPECT_TRUE(sync::LoadBatch(root_, older).ok());
}

TEST_F(TrashCommandsTest, RestoreReportsSkippedAndMissingFiles) {
  // One file for each outcome: a.md comes back, b.md is blocked by a local file and c.md has lost
  // its trashed copy.
  const std::string id = Trash({"npcs/a.md", "npcs/b.md", "npcs/c.md"});
  tmp_.Write("work/camp/npcs/b.md", "mine");
  // Deletes the copy but not its entry, so the batch still lists c.md when restore runs.
  ASSERT_OK(platform::FileSystem::Default().Remove(
      filepath::Join(sync::batchFilesDir(root_, id), filepath::FromSlash("npcs/c.md"))));
  Captured r = Run({"trash", "restore", id});
  ASSERT_OK(r.err);
  EXPECT_EQ(r.out, "Restored 1 file(s) from " + id +
                       ".\n"
                       "\n1 file(s) skipped (path already exists locally):\n"
                       "  npcs/b.md\n"
                       "\nThe trashed copies are still in .vq-trash. Move or delete the\n"
                       "local file then re-run restore to recover them.\n"
                       "\n1 file(s) no longer in the trash, nothing to restore (dropped from the batch):\n"
                       "  npcs/c.md\n"
                       "\nNext sync will push the restored file(s) back to the server.\n");
  EXPECT_EQ(tmp_.Read("work/camp/npcs/b.md"), "mine");
  // Of the three entries a.md was restored and c.md dropped, so only the skipped b.md remains for
  // a later restore.
  EXPECT_EQ(sync::LoadBatch(root_, id)->Files.size(), 1u);
}

TEST_F(TrashCommandsTest, RestoreOfPathsOutsideTheBatchOrAnUnknownBatchFails) {
  const std::string id = Trash({"npcs/a.md"});
  // One known and one unknown path: the whole request fails, with nothing printed and not even
  // npcs/a.md restored.
  Captured r = Run({"trash", "restore", id, "npcs/a.md", "notes/a.md"});
  EXPECT_EQ(r.err.message(), "path(s) not in batch " + id + ": notes/a.md");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(Exists("npcs/a.md"));

  Captured unknown = Run({"trash", "restore", "20200101-000000-abcdef"});
  EXPECT_TRUE(unknown.err.message().starts_with("trash batch \"20200101-000000-abcdef\" not found"))
      << unknown.err.message();
  // An id shaped like a path is refused as invalid, a different answer from the one for a
  // well-formed id that has no batch.
  Captured hostile = Run({"trash", "restore", "../../camp"});
  EXPECT_EQ(hostile.err.message(), "invalid trash batch id \"../../camp\"");
}

TEST_F(TrashCommandsTest, EmptyAsksAndOnlyYMeansYes) {
  struct Case {
    std::string answer;
    bool emptied;
  };
  // The answer is one line, trimmed and compared without regard to case. The final newline is
  // optional, end of input counts as no, and in the last case the "y" on the second line has no
  // effect.
  const Case cases[] = {{"Y\n", true}, {"  y \t\n", true}, {"y", true},      {"yes\n", false},
                        {"\n", false}, {"", false},        {"n\ny\n", false}};
  const std::string question = "This will permanently delete 3 file(s) across 2 batch(es). Continue? [y/N] ";
  // Batches of two files and one file give the 3 and the 2 of the question. A cancelled case
  // leaves them behind, so the trash is emptied at the end of each pass to keep the next counts
  // right.
  for (const Case& c : cases) {
    Trash({"npcs/a.md", "npcs/b.md"});
    Trash({"npcs/c.md"});
    Captured r = Run({"trash", "empty"}, c.answer);
    ASSERT_OK(r.err) << c.answer;
    EXPECT_EQ(r.out, question + (c.emptied ? "Trash emptied.\n" : "Cancelled.\n")) << c.answer;
    EXPECT_EQ(Exists(".vq-trash"), !c.emptied) << c.answer;
    (void)sync::EmptyTrash(root_);
  }
}

TEST_F(TrashCommandsTest, EmptyWithYesReadsNothingAndAnEmptyTrashSaysSo) {
  Captured none = Run({"trash", "empty"}, "y\n");
  ASSERT_OK(none.err);
  EXPECT_EQ(none.out, "Trash is already empty.\n");

  Trash({"npcs/a.md"});
  // The input would refuse if it were read; with --yes it must be left whole in unread_.
  Captured r = Run({"trash", "empty", "--yes"}, "n\n");
  ASSERT_OK(r.err);
  EXPECT_EQ(r.out, "Trash emptied.\n");
  EXPECT_EQ(unread_, "n\n");
  EXPECT_FALSE(Exists(".vq-trash"));
}

}  // namespace
}  // namespace vq::cli
