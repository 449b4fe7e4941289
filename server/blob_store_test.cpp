#include "server/blob_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

TEST(BlobStoreTest, StoresContentUnderItsHashOnce) {
  testing::TempDir tmp;
  auto store = BlobStore::Open(tmp.Path("blobs"));
  ASSERT_OK(store);
  auto a = (*store)->Put("hello\n");
  ASSERT_OK(a);
  EXPECT_EQ(a->hash, platform::Sha256Hex("hello\n"));
  EXPECT_EQ(a->size, 6);
  EXPECT_EQ((*store)->PathOf(a->hash), tmp.Path("blobs/" + a->hash.substr(0, 2) + "/" + a->hash));
  auto again = (*store)->Put("hello\n");
  ASSERT_OK(again);
  EXPECT_EQ(again->hash, a->hash);
  EXPECT_EQ(*(*store)->Read(a->hash), "hello\n");
  EXPECT_EQ((*store)->Has(a->hash).value_or(false), true);

  std::string missing = platform::Sha256Hex("never stored");
  EXPECT_EQ((*store)->Has(missing).value_or(true), false);
  EXPECT_FALSE((*store)->Read(missing).ok());
  EXPECT_FALSE((*store)->Read("../../etc/passwd").ok());
  // Only the two-level layout and the empty temporary folder are there.
  auto tmp_entries = platform::FileSystem::Default().ReadDir(tmp.Path("blobs/tmp"));
  ASSERT_OK(tmp_entries);
  EXPECT_TRUE(tmp_entries->empty());
}

TEST(BlobStoreTest, StreamedWriterHashesAsItGoesAndDropsUncommittedFiles) {
  testing::TempDir tmp;
  auto store = BlobStore::Open(tmp.Path("blobs"));
  ASSERT_OK(store);
  {
    auto w = (*store)->NewWriter();
    ASSERT_OK(w);
    ASSERT_OK((*w)->Append("part one, "));
    ASSERT_OK((*w)->Append("part two"));
    EXPECT_EQ((*w)->size(), 18);
    auto info = (*w)->Commit();
    ASSERT_OK(info);
    EXPECT_EQ(info->hash, platform::Sha256Hex("part one, part two"));
    EXPECT_EQ(*(*store)->Read(info->hash), "part one, part two");
  }
  {
    auto w = (*store)->NewWriter();
    ASSERT_OK(w);
    ASSERT_OK((*w)->Append("abandoned"));
  }
  EXPECT_EQ((*store)->Has(platform::Sha256Hex("abandoned")).value_or(true), false);
  auto left = platform::FileSystem::Default().ReadDir(tmp.Path("blobs/tmp"));
  ASSERT_OK(left);
  EXPECT_TRUE(left->empty());
}

// The ops after the last rename, with their paths.
std::vector<std::pair<testing::FsOp, std::string>> AfterRename(const testing::FaultFs& fs) {
  std::vector<std::pair<testing::FsOp, std::string>> after;
  for (const auto& call : fs.calls()) {
    if (call.op == testing::FsOp::kRename) {
      after.clear();
    } else {
      after.emplace_back(call.op, call.path);
    }
  }
  return after;
}

TEST(BlobStoreTest, FlushesTheFoldersThatGainedAnEntry) {
  using testing::FsOp;
  testing::TempDir tmp;
  testing::FaultFs fs;
  auto store = BlobStore::Open(tmp.Path("blobs"), fs);
  ASSERT_OK(store);
  auto first = (*store)->Put("dragon hoard");
  ASSERT_OK(first);
  const std::string folder = tmp.Path("blobs/" + first->hash.substr(0, 2));
  using Calls = std::vector<std::pair<FsOp, std::string>>;
  // A new prefix folder is itself a new entry of the store's folder.
  EXPECT_EQ(AfterRename(fs), (Calls{{FsOp::kSyncDir, folder}, {FsOp::kSyncDir, tmp.Path("blobs")}}));

  ASSERT_OK((*store)->Put("dragon hoard"));
  EXPECT_EQ(AfterRename(fs), (Calls{{FsOp::kSyncDir, folder}}));

  // A failed flush fails the commit; the blob is in place all the same.
  fs.FailOn(FsOp::kSyncDir, Error::New("disk on fire"));
  auto failed = (*store)->Put("griffon feather");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "blob store: disk on fire");
  EXPECT_EQ((*store)->Has(platform::Sha256Hex("griffon feather")).value_or(false), true);
  EXPECT_TRUE(platform::FileSystem::Default().ReadDir(tmp.Path("blobs/tmp"))->empty());
}

// The texts as blobs to put, each under its hash.
std::vector<BlobStore::Content> ContentsOf(const std::vector<std::string>& texts) {
  std::vector<BlobStore::Content> blobs;
  for (const std::string& t : texts) blobs.push_back({platform::Sha256Hex(t), t});
  return blobs;
}

// Many blobs cost about two flushes: every new file is flushed before any of them takes its name
// (so a blob that exists is whole), then each folder that gained a blob is flushed once, and the
// store's folder when one of those folders is new. A blob already there, or named twice, is
// written once at most.
TEST(BlobStoreTest, PutMissingFlushesTheFilesThenTheirFoldersOnce) {
  using testing::FsOp;
  testing::TempDir tmp;
  testing::FaultFs fs;
  auto store = BlobStore::Open(tmp.Path("blobs"), fs);
  ASSERT_OK(store);
  auto existing = (*store)->Put("already there");
  ASSERT_OK(existing);
  const std::vector<std::string> texts = {"already there", "scroll", "potion", "scroll", "map"};
  const std::vector<BlobStore::Content> blobs = ContentsOf(texts);
  std::set<std::string> want_flushed;
  for (const char* t : {"scroll", "potion", "map"}) {
    want_flushed.insert(filepath::Dir((*store)->PathOf(platform::Sha256Hex(t))));
  }
  const std::string existing_folder = filepath::Dir((*store)->PathOf(existing->hash));
  if (want_flushed.size() > 1 || !want_flushed.contains(existing_folder))
    want_flushed.insert(tmp.Path("blobs"));

  const size_t before = fs.calls().size();
  ASSERT_OK((*store)->PutMissing(blobs));
  const std::vector<testing::FsCall> calls = fs.calls();
  int created = 0, renamed = 0;
  bool synced_after_rename = false;
  std::multiset<std::string> flushed_folders;
  for (size_t i = before; i < calls.size(); ++i) {
    created += calls[i].op == FsOp::kCreateTemp;
    renamed += calls[i].op == FsOp::kRename;
    if (calls[i].op == FsOp::kSync && renamed > 0) synced_after_rename = true;
    if (calls[i].op == FsOp::kSyncDir) {
      EXPECT_EQ(renamed, 3) << "a folder is flushed before the last rename";
      flushed_folders.insert(calls[i].path);
    }
  }
  EXPECT_EQ(created, 3);
  EXPECT_EQ(renamed, 3);
  EXPECT_FALSE(synced_after_rename) << "a file was flushed after another took its name";
  EXPECT_EQ(flushed_folders, std::multiset<std::string>(want_flushed.begin(), want_flushed.end()));
  for (const std::string& t : texts) EXPECT_EQ((*store)->Read(platform::Sha256Hex(t)).value_or(""), t);
  EXPECT_TRUE(platform::FileSystem::Default().ReadDir(tmp.Path("blobs/tmp"))->empty());
}

// A failed PutMissing leaves no temporary file, and any blob it did put in place is whole.
TEST(BlobStoreTest, FailedPutMissingLeavesOnlyWholeBlobs) {
  using testing::FsOp;
  struct Case {
    const char* name;
    std::optional<FsOp> fault;
    bool wrong_hash;
    bool placed;  // whether the blobs are in their places all the same
  };
  const Case cases[] = {
      {"a file cannot be flushed", FsOp::kSync, false, false},
      {"a folder cannot be flushed", FsOp::kSyncDir, false, true},
      {"content does not match its hash", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    testing::FaultFs fs;
    auto store = BlobStore::Open(tmp.Path("blobs"), fs);
    ASSERT_OK(store);
    if (c.fault) fs.FailOn(*c.fault, Error::New("disk on fire"));
    const std::vector<std::string> texts = {"lantern", "rope"};
    std::vector<BlobStore::Content> blobs = ContentsOf(texts);
    if (c.wrong_hash) blobs[1].data = "a rope of another length";
    EXPECT_FALSE((*store)->PutMissing(blobs).ok());
    fs.ClearFaults();
    for (const BlobStore::Content& b : blobs) {
      if (!(*store)->Has(b.hash).value_or(false)) continue;
      EXPECT_TRUE(c.placed) << b.hash;
      EXPECT_EQ(platform::Sha256Hex((*store)->Read(b.hash).value_or("")), b.hash);
    }
    EXPECT_EQ((*store)->Has(blobs[0].hash).value_or(false), c.placed);
    EXPECT_TRUE(platform::FileSystem::Default().ReadDir(tmp.Path("blobs/tmp"))->empty());
  }
}

// A blob that cannot be looked at is an error: taken for a missing one, it would turn a merge
// against it into a conflict.
TEST(BlobStoreTest, HasTellsAMissingBlobFromOneThatCannotBeLookedAt) {
  using testing::FsOp;
  testing::TempDir tmp;
  testing::FaultFs fs;
  auto store = BlobStore::Open(tmp.Path("blobs"), fs);
  ASSERT_OK(store);
  auto stored = (*store)->Put("stored");
  ASSERT_OK(stored);
  const std::string in_place_of_a_dir = platform::Sha256Hex("a folder stands here");
  ASSERT_OK(platform::FileSystem::Default().MkdirAll((*store)->PathOf(in_place_of_a_dir), 0700));
  struct Case {
    const char* name;
    std::string hash;
    std::optional<Error> stat_fault;
    std::optional<bool> want;  // nothing: an error
  };
  const Case cases[] = {
      {"stored", stored->hash, std::nullopt, true},
      {"never stored", platform::Sha256Hex("never"), std::nullopt, false},
      {"not a hash", "../../etc/passwd", std::nullopt, false},
      {"a folder in its place", in_place_of_a_dir, std::nullopt, std::nullopt},
      {"stat fails", stored->hash, Error::New("input/output error"), std::nullopt},
      {"stat says missing", stored->hash, Error::Wrapping(ErrNotExist(), "gone"), false},
  };
  for (const Case& c : cases) {
    fs.ClearFaults();
    if (c.stat_fault) fs.FailOn(FsOp::kStat, *c.stat_fault);
    Result<bool> has = (*store)->Has(c.hash);
    if (c.want) {
      ASSERT_OK(has) << c.name;
      EXPECT_EQ(*has, *c.want) << c.name;
    } else {
      EXPECT_FALSE(has.ok()) << c.name;
    }
  }
}

TEST(BlobStoreTest, RecognisesContentHashes) {
  EXPECT_TRUE(IsContentHash(platform::Sha256Hex("")));
  for (std::string bad : {std::string(""), std::string(63, 'a'), std::string(64, 'A'), std::string(64, 'g'),
                          std::string(65, 'a')}) {
    EXPECT_FALSE(IsContentHash(bad)) << bad;
  }
}

}  // namespace
}  // namespace vq::server
