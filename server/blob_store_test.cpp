#include "server/blob_store.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/crypto.h"
#include "platform/fs.h"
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
