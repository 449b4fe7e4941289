/*
 * Checks that hashing a file gives the SHA-256 of the bytes the server would hold, using real
 * files in a temporary folder. Expected values are computed from the content written out with its
 * line endings already converted, or raw for other kinds. Further tests place CR LF pairs around
 * the reader's piece borders and make reads fail.
 */
#include "sync/content_hash.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using platform::Sha256Hex;

TEST(NormalizeLineEndingsTest, ReplacesOnlyCrLfPairs) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\rb\r"},        // lone CRs stay
      {"\r\r\n\n\r", "\r\n\n\r"},  // only the CR right before an LF goes
      {"\r\n\r\n\r\n", "\n\n\n"},
      {"no breaks at all", "no breaks at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeLineEndings(c.in), c.want) << c.in;
}

TEST(HashAndSizeTest, MarkdownIsHashedNormalisedAndOtherFilesRaw) {
  testing::TempDir dir;
  struct Case {
    std::string name, content, hashed_as;
  } cases[] = {
      {"crlf.md", "# Goblin\r\n\r\nSneaky.\r\n", "# Goblin\n\nSneaky.\n"},
      {"lf.md", "# Goblin\n\nSneaky.\n", "# Goblin\n\nSneaky.\n"},
      {"lone-cr.markdown", "a\rb\r", "a\rb\r"},
      {"Upper.MD", "x\r\n", "x\n"},
      {"map.pdf", "%PDF\r\n", "%PDF\r\n"},
      {"notes.txt.png", "\r\n", "\r\n"},
      {"empty.md", "", ""},
  };
  // The hash covers the converted text but the size counts bytes read: "x\r\n" in Upper.MD hashes
  // as two bytes and reports three.
  for (const auto& c : cases) {
    auto got = hashAndSize(dir.Write(c.name, c.content), static_cast<int64_t>(c.content.size()));
    ASSERT_OK(got);
    EXPECT_EQ(got->hash, Sha256Hex(c.hashed_as)) << c.name;
    EXPECT_EQ(got->size, static_cast<int64_t>(c.content.size())) << c.name;  // the raw size, always
  }
  EXPECT_EQ(Sha256Hex(""), folderContentHash);
}

// The reader works in pieces of 256 KiB; a CR that ends one piece and an LF that starts the next
// are still one pair, and a CR that ends the file stays.
TEST(HashAndSizeTest, PairsAcrossReadPiecesAndAtTheEnd) {
  testing::TempDir dir;
  const size_t piece = 256 * 1024;
  // With pieces of 262144 bytes, a CR at 262143 or 524287 ends a piece and its LF opens the next;
  // at 262144 the pair lies whole at the start of the second piece.
  for (size_t cr_at : {piece - 1, piece, 2 * piece - 1}) {
    std::string raw(2 * piece + 10, 'x');
    raw[cr_at] = '\r';
    raw[cr_at + 1] = '\n';
    // This CR has nothing after it, so it is held back and must still be hashed when the file
    // ends.
    raw.back() = '\r';
    auto got = hashAndSize(dir.Write("big.md", raw), static_cast<int64_t>(raw.size()));
    ASSERT_OK(got);
    EXPECT_EQ(got->hash, Sha256Hex(normalizeLineEndings(raw))) << cr_at;
  }
  std::string lone(piece + 1, 'y');
  lone[piece - 1] = '\r';  // followed by 'y' in the next piece
  auto got = hashAndSize(dir.Write("lone.md", lone), static_cast<int64_t>(lone.size()));
  ASSERT_OK(got);
  EXPECT_EQ(got->hash, Sha256Hex(lone));
}

TEST(HashAndSizeTest, ErrorsNameTheFile) {
  testing::TempDir dir;
  std::string path = dir.Write("a.md", "12345");

  // The caller claims 3 bytes but the file has 5, which looks the same as a file that grew after
  // being listed.
  auto changed = hashAndSize(path, 3);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), path + " changed while it was being read (3 bytes, then 5)");

  auto missing = hashAndSize(dir.Path("gone.png"), 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_NE(missing.error().message().find(dir.Path("gone.png")), std::string::npos);

  testing::FaultFs fs;
  // The injected read error must come back unchanged, with no second mention of the path.
  fs.FailOn(testing::FsOp::kReadAt, Error::New("read " + path + ": input/output error"));
  auto failed = hashAndSize(path, 5, fs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "read " + path + ": input/output error");
}

TEST(HashFileTest, HashesRawBytesAndReadForSyncGivesTheSyncedBytes) {
  testing::TempDir dir;
  std::string md = dir.Write("a.md", "x\r\ny\r\n");
  std::string png = dir.Write("a.png", "\x89PNG\r\n");
  EXPECT_EQ(*hashFile(md), Sha256Hex("x\r\ny\r\n"));
  EXPECT_EQ(*readForSync(md), "x\ny\n");
  EXPECT_EQ(*readForSync(png), "\x89PNG\r\n");
  // For a PNG both functions hash the raw bytes, so they agree; 6 is its length, one byte plus
  // "PNG" plus CR LF.
  EXPECT_EQ(*hashFile(png), hashAndSize(png, 6)->hash);
}

}  // namespace
}  // namespace vq::sync
