/*
 * Runs the batch operations mostly on real temporary folders and checks both what they return and
 * what they leave on disk. Well-formed batches are built by MakeBatch and stored with writeBatch,
 * while broken manifests and stray files are planted as raw text. Ages and expected time stamps
 * hang on the fixed instant kNow, so they do not depend on when the tests run. Only the failing
 * directory listing swaps in a FaultFs.
 */
#include "sync/trash_batch.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using namespace std::chrono;
using vq::testing::FaultFs;
using vq::testing::FsOp;
using vq::testing::TempDir;

// 2026-12-14T09:57:10Z
const TimePoint kNow = TimePoint(seconds(1'797'242'230));

// File i is named notes/f<i>.md and has size i, so entries differ from one another. They exist in
// the record only; nothing is created on disk.
TrashBatch MakeBatch(std::string id, TimePoint created, std::string reason, int files) {
  TrashBatch batch{std::move(id), created, "camp", std::move(reason), {}, false};
  for (int i = 0; i < files; ++i) batch.Files.push_back({"notes/f" + std::to_string(i) + ".md", i});
  return batch;
}

TEST(TrashBatchTest, IdsCarryTheUtcTimeAndDifferWithinOneSecond) {
  // The 900 milliseconds must be cut off, not rounded up to 095711. Both ids then share their time
  // part, and only the random digits can tell them apart.
  const std::string a = newBatchID(kNow + milliseconds(900));
  const std::string b = newBatchID(kNow);
  EXPECT_TRUE(std::regex_match(a, std::regex("20261214-095710-[0-9a-f]{6}"))) << a;
  EXPECT_TRUE(std::regex_match(b, std::regex("20261214-095710-[0-9a-f]{6}"))) << b;
  EXPECT_NE(a, b);
}

TEST(TrashBatchTest, ManifestIsWrittenInItsFormatAndReadBack) {
  TempDir root;
  // A quarter second shows that fractions survive the round trip and that trailing zeros are
  // dropped: .25, not .250.
  TrashBatch batch = MakeBatch("20261214-095710-3fa91c", kNow + milliseconds(250), "server_delete", 2);
  ASSERT_OK(writeBatch(root.path(), batch));
  // Compares the exact text, so key order, the two-space indent and the absence of a final newline
  // are all pinned.
  EXPECT_EQ(root.Read(".vq-trash/20261214-095710-3fa91c/manifest.json"), R"({
  "batchId": "20261214-095710-3fa91c",
  "createdAt": "2026-12-14T09:57:10.25Z",
  "project": "camp",
  "reason": "server_delete",
  "files": [
    {
      "path": "notes/f0.md",
      "size": 0
    },
    {
      "path": "notes/f1.md",
      "size": 1
    }
  ],
  "reviewed": false
})");
  auto back = LoadBatch(root.path(), batch.BatchID);
  ASSERT_OK(back);
  EXPECT_EQ(*back, batch);

  // Empty project and reason are left out, and read back as empty.
  batch.Project.clear();
  batch.Reason.clear();
  ASSERT_OK(writeBatch(root.path(), batch));
  // Searching the whole text works because neither word occurs in any other key or value of this
  // manifest.
  const std::string text = root.Read(".vq-trash/20261214-095710-3fa91c/manifest.json");
  EXPECT_EQ(text.find("project"), std::string::npos);
  EXPECT_EQ(text.find("reason"), std::string::npos);
  EXPECT_EQ(*LoadBatch(root.path(), batch.BatchID), batch);
}

TEST(TrashBatchTest, TheFolderNameIsTheBatchId) {
  TempDir root;
  // 11:57:10 at +02:00 is 09:57:10 UTC, which is kNow. The manifest also lacks project, reason and
  // reviewed, so it shows that absent keys do not stop a load.
  root.Write(
      ".vq-trash/20261214-095710-aaaaaa/manifest.json",
      R"({"batchId":"something-else","createdAt":"2026-12-14T11:57:10+02:00","files":[{"path":"a.md","size":3}]})");
  auto batch = LoadBatch(root.path(), "20261214-095710-aaaaaa");
  ASSERT_OK(batch);
  EXPECT_EQ(batch->BatchID, "20261214-095710-aaaaaa");
  EXPECT_EQ(batch->CreatedAt, kNow);
}

TEST(TrashBatchTest, LoadRefusesBadIdsAndReportsMissingOrCorruptManifests) {
  TempDir root;
  // This folder exists but has no manifest, which must read differently from a batch that is not
  // there at all.
  root.Write(".vq-trash/no-manifest/files/a.md", "a");
  root.Write(".vq-trash/corrupt/manifest.json", "{\"batchId\": ");
  root.Write(".vq-trash/bad-time/manifest.json", R"({"createdAt":"yesterday"})");
  root.Write(".vq-trash/bad-size/manifest.json", R"({"files":[{"path":"a.md","size":"big"}]})");
  struct Case {
    std::string id;
    std::string want;  // prefix of the message
  };
  // The first five ids are refused by the id check, before any file is read. The rest pass it and
  // fail later: on the missing folder, the missing manifest, the JSON syntax or one field's type.
  const Case cases[] = {
      {"", "invalid trash batch id \"\""},
      {"..", "invalid trash batch id \"..\""},
      {"../../etc", "invalid trash batch id \"../../etc\""},
      {"a\\b", "invalid trash batch id \"a\\\\b\""},
      {"C:x", "invalid trash batch id \"C:x\""},
      {"20200101-000000-000000", "trash batch \"20200101-000000-000000\" not found"},
      {"no-manifest", "reading trash batch no-manifest: "},
      {"corrupt", "reading trash batch corrupt: "},
      {"bad-time", "reading trash batch bad-time: createdAt: expected RFC 3339 time, got string"},
      {"bad-size", "reading trash batch bad-size: files[0].size: expected integer, got string"},
  };
  for (const Case& c : cases) {
    auto got = LoadBatch(root.path(), c.id);
    ASSERT_FALSE(got.ok()) << c.id;
    // Only the start is compared, because the tail can hold text from the file system or the JSON
    // parser.
    EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message();
  }
  // The reworded message must not hide the cause, so callers can still test for a missing batch.
  EXPECT_TRUE(LoadBatch(root.path(), "20200101-000000-000000").error().Is(ErrNotExist()));
  // Nothing was touched.
  EXPECT_EQ(root.Read(".vq-trash/no-manifest/files/a.md"), "a");
}

TEST(TrashBatchTest, ListingIsNewestFirstAndSkipsUnreadableBatches) {
  TempDir root;
  auto empty = ListBatches(root.path());
  ASSERT_OK(empty);
  EXPECT_TRUE(empty->empty());

  // The ids are chosen so that sorting by name gives the wrong answer in either direction: the
  // expected order a-new, c-mid, b-old follows from the times alone.
  ASSERT_OK(writeBatch(root.path(), MakeBatch("b-old", kNow - hours(2), "server_delete", 1)));
  ASSERT_OK(writeBatch(root.path(), MakeBatch("a-new", kNow, "left_sync_scope", 1)));
  ASSERT_OK(writeBatch(root.path(), MakeBatch("c-mid", kNow - hours(1), "server_delete", 1)));
  // Three things that must be skipped: a manifest that does not parse, a folder without one, and a
  // plain file beside the batches.
  root.Write(".vq-trash/corrupt/manifest.json", "not json");
  root.Mkdir(".vq-trash/no-manifest");
  root.Write(".vq-trash/stray.txt", "x");
  auto batches = ListBatches(root.path());
  ASSERT_OK(batches);
  std::vector<std::string> ids;
  for (const TrashBatch& b : *batches) ids.push_back(b.BatchID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a-new", "c-mid", "b-old"}));

  FaultFs fs;
  // An error other than "does not exist" has to reach the caller instead of passing for an empty
  // trash.
  fs.FailOn(FsOp::kReadDir, Error::New("open .vq-trash: permission denied"));
  auto failed = ListBatches(root.path(), fs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "listing trash: open .vq-trash: permission denied");
}

TEST(TrashBatchTest, ReviewNeedsAConflictOrABulkBatch) {
  struct Case {
    std::string reason;
    int files;
    bool want;
  };
  // Nine and ten files sit on either side of the threshold of 10. A conflict counts even with a
  // single file.
  const Case cases[] = {
      {"server_delete", 9, false},   {"server_delete", 10, true},   {"conflict", 1, true},
      {"left_sync_scope", 9, false}, {"left_sync_scope", 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeBatch("x", kNow, c.reason, c.files).NeedsReview(DefaultBulkDeleteThreshold), c.want)
        << c.reason << " " << c.files;
  }
}

TEST(TrashBatchTest, AlertBatchIsTheNewestUnreviewedOneThatNeedsReview) {
  TempDir root;
  auto none = LatestUnreviewedAlertBatch(root.path(), DefaultBulkDeleteThreshold);
  ASSERT_OK(none);
  EXPECT_FALSE(none->has_value());

  // The newest batch has just 2 files and does not qualify, so the search must go past it to the
  // conflict from two hours ago, not to the older bulk batch.
  ASSERT_OK(writeBatch(root.path(), MakeBatch("bulk-old", kNow - hours(3), "server_delete", 12)));
  ASSERT_OK(writeBatch(root.path(), MakeBatch("conflict", kNow - hours(2), "conflict", 1)));
  ASSERT_OK(writeBatch(root.path(), MakeBatch("small-new", kNow, "server_delete", 2)));
  EXPECT_EQ((*LatestUnreviewedAlertBatch(root.path(), DefaultBulkDeleteThreshold))->BatchID, "conflict");

  ASSERT_OK(MarkBatchReviewed(root.path(), "conflict"));
  EXPECT_TRUE(LoadBatch(root.path(), "conflict")->Reviewed);
  // With the conflict marked, the next candidate is the bulk batch, whose 12 files reach the
  // threshold.
  EXPECT_EQ((*LatestUnreviewedAlertBatch(root.path(), DefaultBulkDeleteThreshold))->BatchID, "bulk-old");
  // The load fails first, so no folder is created for an unknown id.
  EXPECT_FALSE(MarkBatchReviewed(root.path(), "gone").ok());
}

TEST(TrashBatchTest, PruningRemovesBatchesPastTheRetentionAndThenTheTrashFolder) {
  TempDir root;
  // The retention is 336 hours, or 14 days, so these two batches lie one day on either side of it.
  ASSERT_OK(writeBatch(root.path(), MakeBatch("fifteen-days", kNow - days(15), "server_delete", 1)));
  ASSERT_OK(writeBatch(root.path(), MakeBatch("thirteen-days", kNow - days(13), "server_delete", 1)));
  // Gives the batch a nested file, so pruning has to remove a whole tree and not just a manifest.
  root.Write(".vq-trash/fifteen-days/files/notes/f0.md", "x");

  auto removed = PruneOldBatches(root.path(), DefaultTrashRetention, kNow);
  ASSERT_OK(removed);
  EXPECT_EQ(*removed, 1);
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root.Path(".vq-trash/fifteen-days")));
  EXPECT_TRUE(LoadBatch(root.path(), "thirteen-days").ok());

  // Two days on, the remaining batch is 15 days old. Once it goes, the trash folder is empty and
  // must go too.
  removed = PruneOldBatches(root.path(), DefaultTrashRetention, kNow + days(2));
  ASSERT_OK(removed);
  EXPECT_EQ(*removed, 1);
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root.Path(".vq-trash")));

  // With no trash at all there is nothing to do.
  EXPECT_EQ(*PruneOldBatches(root.path(), DefaultTrashRetention, kNow), 0);
}

TEST(TrashBatchTest, PruningLeavesBatchesItCannotReadAndTheirFolder) {
  TempDir root;
  ASSERT_OK(writeBatch(root.path(), MakeBatch("old", kNow - days(30), "server_delete", 1)));
  // With no manifest this folder never enters the list. It also keeps the trash folder from being
  // empty, so the final Remove cannot take it.
  root.Write(".vq-trash/unreadable/files/keep.md", "mine");
  EXPECT_EQ(*PruneOldBatches(root.path(), DefaultTrashRetention, kNow), 1);
  EXPECT_EQ(root.Read(".vq-trash/unreadable/files/keep.md"), "mine");
}

TEST(TrashBatchTest, EmptyingRemovesTheWholeTrashAndToleratesNone) {
  TempDir root;
  ASSERT_OK(writeBatch(root.path(), MakeBatch("a", kNow, "server_delete", 1)));
  // A file outside the trash, to show that emptying stays within its own folder.
  root.Write("kept.md", "k");
  ASSERT_OK(EmptyTrash(root.path()));
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root.Path(".vq-trash")));
  EXPECT_EQ(root.Read("kept.md"), "k");
  // The second call finds no trash folder and must still succeed.
  ASSERT_OK(EmptyTrash(root.path()));
}

}  // namespace
}  // namespace vq::sync
