/*
 * Pins the cache's exact text, when a save touches the disk, and what a load does with a file that
 * is missing, old, corrupt or out of reach. EncodeCache, fixed byte for byte by the first test,
 * then serves as the expected text for what SaveCache leaves on disk. Tests that need files work
 * in a temporary directory, and FaultFs counts file system calls or makes one kind of them fail. A
 * missing file and an unusable one both load as the empty manifest, so the text sent to `out` is
 * what tells them apart.
 */
#include "sync/manifest_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using platform::FileSystem;
using protocol::FileEntry;
using protocol::ServerEntry;

// Both are 64 hex digits but differ, so a hash written to the wrong entry shows up.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(EncodeCacheTest, WritesTheFileByteForByte) {
  CachedManifest cache;
  cache.Version = cacheVersion;
  // The first time has 19 digits, more than a double can hold exactly, so it survives only if it
  // stays an integer all the way.
  cache.Files = {{"NPCs/Goblin.md", kHashA, 1700000000123456789}, {"Maps/", kHashB, 42}};
  // Between them the two server entries cover each optional member: the first has no rejection,
  // the second neither id nor size, and what is empty or 0 must be left out.
  cache.ServerFiles = {{"f1", "NPCs/Goblin.md", kHashA, 120, ""}, {"", "Maps/", kHashB, 0, "too_large"}};
  EXPECT_EQ(EncodeCache(cache),
            "{\n"
            "  \"version\": 2,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"NPCs/Goblin.md\",\n"
            "      \"hash\": \"" +
                kHashA +
                "\",\n"
                "      \"mtime\": 1700000000123456789\n"
                "    },\n"
                "    {\n"
                "      \"path\": \"Maps/\",\n"
                "      \"hash\": \"" +
                kHashB +
                "\",\n"
                "      \"mtime\": 42\n"
                "    }\n"
                "  ],\n"
                "  \"serverFiles\": [\n"
                "    {\n"
                "      \"id\": \"f1\",\n"
                "      \"path\": \"NPCs/Goblin.md\",\n"
                "      \"contentHash\": \"" +
                kHashA +
                "\",\n"
                "      \"sizeBytes\": 120\n"
                "    },\n"
                "    {\n"
                "      \"path\": \"Maps/\",\n"
                "      \"contentHash\": \"" +
                kHashB +
                "\",\n"
                "      \"rejectionReason\": \"too_large\"\n"
                "    }\n"
                "  ]\n"
                "}");
  // An empty list of files is written as null, not [], while an empty server list disappears
  // altogether.
  EXPECT_EQ(EncodeCache(CachedManifest{cacheVersion, {}, {}}), "{\n  \"version\": 2,\n  \"files\": null\n}");
  EXPECT_EQ(EncodeCache(CachedManifest{}), "{\n  \"files\": null\n}");
}

TEST(SaveCacheTest, StatsEntriesWithoutMtimeAndLeavesOutWhatIsGone) {
  testing::TempDir dir;
  dir.Write("a.md", "x");
  dir.Mkdir("Empty");
  // Taken before the save, as the values SaveCache must find by itself for entries whose time is
  // 0.
  auto a_mtime = FileSystem::Default().Stat(dir.Path("a.md"))->mtime_ns;
  auto empty_mtime = FileSystem::Default().Stat(dir.Path("Empty"))->mtime_ns;
  // b.png is never created on disk: had SaveCache stat'ed it despite its known time, the entry
  // would have been dropped like gone.md.
  std::vector<FileEntry> entries = {
      {"a.md", kHashA, 1, 0},     // just downloaded: stat'ed
      {"b.png", kHashB, 2, 777},  // known time: kept as it is, not stat'ed
      {"gone.md", kHashA, 1, 0},  // vanished: left out
      {"Empty/", kHashB, 0, 0},   // folder entry: stat'ed
  };
  std::vector<ServerEntry> server = {{"id1", "a.md", kHashA, 1, ""}};
  ASSERT_OK(SaveCache(dir.path(), entries, server));

  CachedManifest want{cacheVersion,
                      {{"a.md", kHashA, a_mtime}, {"b.png", kHashB, 777}, {"Empty/", kHashB, empty_mtime}},
                      server};
  EXPECT_EQ(dir.Read(".vq/manifest.json"), EncodeCache(want));
  // StoredPermissions turns 0644 into the mode the platform reports for a regular file, so the
  // check does not depend on Unix permission bits.
  EXPECT_EQ(FileSystem::Default().Stat(manifestCachePath(dir.path()))->mode,
            platform::StoredPermissions(0644, platform::FileType::kRegular));

  std::ostringstream out;
  // The saved version is the current one, so a.md comes back with its real time and not
  // staleMtime.
  EXPECT_EQ(loadCache(dir.path(), out), want);
  EXPECT_EQ(out.str(), "");
}

TEST(SaveCacheTest, ReturnsTheWriteError) {
  testing::TempDir dir;
  testing::FaultFs fs;
  // With no cache there yet the comparison cannot match, so the save goes on to the atomic write,
  // whose first step fails here.
  fs.FailOn(testing::FsOp::kCreateTemp, Error::New("disk full"));
  Error err = SaveCache(dir.path(), {}, {}, fs);
  EXPECT_EQ(err.message(), "creating temp file for " + manifestCachePath(dir.path()) + ": disk full");
}

TEST(SaveCacheTest, RewritesOnlyWhenTheContentChanged) {
  testing::TempDir dir;
  testing::FaultFs fs;
  const std::vector<FileEntry> entries = {{"a.md", kHashA, 1, 5}, {"b.md", kHashB, 1, 6}};
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  // Each atomic replace creates one temp file, so this count is the number of real writes; the
  // second save found the same bytes and stopped at the comparison.
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 1);

  // Same length, other bytes; then a file cut short: both are written again.
  ASSERT_OK(SaveCache(dir.path(), {{"a.md", kHashA, 1, 7}, {"b.md", kHashB, 1, 6}}, {}, fs));
  // The time went from 5 to 7, which keeps the length, so only comparing the bytes can notice it.
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 2);
  const std::string full = dir.Read(".vq/manifest.json");
  dir.Write(".vq/manifest.json", full.substr(0, full.size() - 1));
  // The new text is now one byte longer than the file, which the comparer refuses before reading
  // anything.
  ASSERT_OK(SaveCache(dir.path(), {{"a.md", kHashA, 1, 7}, {"b.md", kHashB, 1, 6}}, {}, fs));
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 3);
  EXPECT_EQ(dir.Read(".vq/manifest.json"), full);
}

TEST(SaveCacheTest, ComparesALargeCacheToItsLastByte) {
  testing::TempDir dir;
  testing::FaultFs fs;
  std::vector<FileEntry> entries;
  // Times start at 100 because 0 would make SaveCache stat these files, which do not exist, and
  // leave them all out.
  for (int i = 0; i < 3000; ++i) entries.push_back({fmt::format("notes/{:05}.md", i), kHashA, 1, 100 + i});
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  const std::string saved = dir.Read(".vq/manifest.json");
  // An entry takes about 147 bytes, so 3000 make some 440,000: six spilled pieces and a remainder,
  // which the comparer must match at the right offsets.
  ASSERT_GT(saved.size(), 4u * 64 * 1024);  // several pieces
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 1);

  // A change in the last entry, and a file with more after the same text: both written again.
  entries.back().Mtime = 1;
  // The last time drops from 3099 to 1, so the earlier pieces still match and the difference lies
  // in the final one.
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 2);
  CachedManifest want{cacheVersion, {}, {}};
  for (const FileEntry& e : entries) want.Files.push_back({e.Path, e.Hash, e.Mtime});
  const std::string changed = dir.Read(".vq/manifest.json");
  EXPECT_EQ(changed, EncodeCache(want));
  // Every piece matches this file; only the check that the compared length equals the file's size
  // can tell that a byte is left over.
  dir.Write(".vq/manifest.json", changed + "\n");
  ASSERT_OK(SaveCache(dir.path(), entries, {}, fs));
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp), 3);
  EXPECT_EQ(dir.Read(".vq/manifest.json"), changed);
}

TEST(LoadCacheTest, MissingFileIsAQuietFirstSync) {
  testing::TempDir dir;
  std::ostringstream out;
  EXPECT_EQ(loadCache(dir.path(), out), CachedManifest{});
  EXPECT_EQ(out.str(), "");
}

// Older programs hashed markdown over raw bytes: those hashes must be taken again, while the
// hashes of pictures and PDFs stay good.
TEST(LoadCacheTest, OlderFormatsMarkMarkdownStale) {
  // The upper-case extension must count as markdown too, and the short hashes, unlike real ones,
  // must still come back unchanged.
  const std::string files =
      "\"files\": [{\"path\": \"a.md\", \"hash\": \"h1\", \"mtime\": 5},"
      " {\"path\": \"B.MARKDOWN\", \"hash\": \"h2\", \"mtime\": 6},"
      " {\"path\": \"c.png\", \"hash\": \"h3\", \"mtime\": 7}]";
  // A missing or null version reads as 0, and other unknown ones as -1. 4294967298 is 2^32 + 2,
  // which would pass for version 2 if it were narrowed to int before being compared.
  for (std::string version : {"", "\"version\": 1,", "\"version\": 4294967298,", "\"version\": null,"}) {
    testing::TempDir dir;
    dir.Write(".vq/manifest.json", "{" + version + files + "}");
    std::ostringstream out;
    CachedManifest got = loadCache(dir.path(), out);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(got.Version, cacheVersion) << version;
    // Only the time is replaced: the old hash stays in the entry, and c.png keeps its 7.
    EXPECT_EQ(got.Files,
              (std::vector<CachedEntry>{
                  {"a.md", "h1", staleMtime}, {"B.MARKDOWN", "h2", staleMtime}, {"c.png", "h3", 7}}))
        << version;
  }
  // The same entries under the current version, to show that the version alone decides whether
  // a.md turns stale.
  testing::TempDir dir;
  dir.Write(".vq/manifest.json", "{\"version\": 2," + files + "}");
  std::ostringstream out;
  EXPECT_EQ(loadCache(dir.path(), out).Files[0].Mtime, 5);
}

TEST(LoadCacheTest, CorruptFileIsSetAsideWithOneWarning) {
  // An empty `error` leaves the decoder's wording open; the warning is still compared with
  // whatever DecodeCache reports for the same bytes.
  struct Case {
    std::string content, error;
  } cases[] = {
      {"", ""},
      {"{\"version\": 2, \"files\": [{\"path\": \"a.md\"", ""},  // truncated
      {"{\"files\": \"a.md\"}", "files: expected array, got string"},
      {"{\"files\": [{\"path\": \"a.md\", \"mtime\": \"yesterday\"}]}",
       "files[0].mtime: expected integer, got string"},
      {"[1, 2]", "expected object, got array"},
      {"\x89PNG\r\n\x1a\n", ""},
      {"{\"files\": []} trailing", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // The name to move to is already taken, so the rename has to replace that file.
    dir.Write(".vq/manifest.json.corrupt", "an older corrupt file");
    const std::string path = dir.Write(".vq/manifest.json", c.content);
    std::ostringstream out;
    EXPECT_EQ(loadCache(dir.path(), out), CachedManifest{});

    auto decoded = DecodeCache(c.content);
    ASSERT_FALSE(decoded.ok()) << c.content;
    if (!c.error.empty()) {
      EXPECT_EQ(decoded.error().message(), c.error);
    }
    EXPECT_EQ(out.str(),
              fmt::format("  ⚠ {} was unreadable ({}); moved it to manifest.json.corrupt.\n"
                          "    This sync therefore behaves like a first sync: local deletions since "
                          "the last one will not be honoured, and pushes carry no merge base.\n",
                          path, decoded.error().message()));
    // With the old path free, the next save starts from nothing.
    EXPECT_FALSE(platform::Exists(FileSystem::Default(), path));
    EXPECT_EQ(dir.Read(".vq/manifest.json.corrupt"), c.content);  // replaced, and nothing lost
  }
}

TEST(LoadCacheTest, HugeFileIsSetAsideWithoutReadingIt) {
  testing::TempDir dir;
  // 67108865 bytes, one more than the 64 MiB limit, which itself would still be decoded. Blanks
  // alone are no manifest, so the fast reader gives up and the size check decides.
  const std::string path = dir.Write(".vq/manifest.json", std::string((64 << 20) + 1, ' '));
  testing::FaultFs fs;
  std::ostringstream out;
  EXPECT_EQ(loadCache(dir.path(), out, fs), CachedManifest{});
  // The fast reader goes through the file in pieces with ReadAt; ReadFile would load it whole for
  // the general decoder, which the limit is there to prevent.
  EXPECT_EQ(fs.CallCount(testing::FsOp::kReadFile), 0);
  EXPECT_TRUE(out.str().starts_with("  ⚠ " + path +
                                    " was unreadable (67108865 bytes is more than a manifest "
                                    "holds); moved it to manifest.json.corrupt.\n"))
      << out.str();
  EXPECT_EQ(FileSystem::Default().Stat(path + ".corrupt")->size, (64 << 20) + 1);
}

TEST(LoadCacheTest, CorruptFileThatCannotBeMovedStaysWhereItIs) {
  testing::TempDir dir;
  const std::string path = dir.Write(".vq/manifest.json", "{");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kRename, Error::New("read-only file system"));
  std::ostringstream out;
  EXPECT_EQ(loadCache(dir.path(), out, fs), CachedManifest{});
  EXPECT_TRUE(out.str().starts_with("  ⚠ " + path + " was unreadable (invalid JSON: ")) << out.str();
  // The sentence ends right after the reason, without naming a new place for the file.
  EXPECT_NE(out.str().find(").\n    This sync therefore behaves like a first sync"), std::string::npos);
  EXPECT_EQ(out.str().find("moved it"), std::string::npos);
  EXPECT_EQ(dir.Read(".vq/manifest.json"), "{");
}

TEST(LoadCacheTest, UnreadableFileIsLeftInPlace) {
  // A failure while reading must count like one while opening: the fast reader passes its read
  // error on instead of reporting an unknown shape, which would lead to the corrupt path.
  for (auto op : {testing::FsOp::kOpenRead, testing::FsOp::kReadAt}) {
    testing::TempDir dir;
    // The content is valid, so moving it aside would lose a good cache over what may be a passing
    // failure.
    const std::string path = dir.Write(".vq/manifest.json", "{\"version\": 2, \"files\": null}");
    testing::FaultFs fs;
    fs.FailOn(op, Error::New("open " + path + ": permission denied"));
    std::ostringstream out;
    EXPECT_EQ(loadCache(dir.path(), out, fs), CachedManifest{});
    EXPECT_EQ(out.str(),
              "  ⚠ Could not read " + path + " (open " + path +
                  ": permission denied).\n"
                  "    Treating this as a first sync: local deletions since the last one will not be "
                  "honoured, and pushes will not be able to merge.\n");
    EXPECT_EQ(fs.CallCount(testing::FsOp::kRename), 0);
  }
}

}  // namespace
}  // namespace vq::sync
