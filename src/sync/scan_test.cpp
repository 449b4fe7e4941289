/*
 * Runs BuildManifest over temporary folders and checks the entries, the excluded paths, the
 * printed lines and the error it returns. Most tests write files, optionally a cache file with
 * made-up hashes, and scan through the Scan helper; a made-up hash in the result proves that the
 * file was not hashed again. Where the moment of a failure or change matters, a FaultFs stands
 * between the scan and the disk, to fail a chosen call, run code just before it or record what was
 * opened. Expected lists are in walk order, so they check the order as well as the content.
 */
#include "sync/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/crypto.h"
#include "platform/path.h"
#include "sync/content_hash.h"
#include "sync/manifest_cache.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using platform::FileSystem;
using platform::Sha256Hex;
using protocol::FileEntry;
using testing::FaultFs;
using testing::FsOp;

// Keeps the order of the entries, so comparing the result also checks the walk order.
std::vector<std::string> Paths(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Path);
  return out;
}

// In nanoseconds, the unit the scan compares with the cache. The file must exist, as the result of
// Stat is used unchecked.
int64_t Mtime(const testing::TempDir& dir, std::string_view rel) {
  return FileSystem::Default().Stat(dir.Path(rel))->mtime_ns;
}

// Scans `dir` with `cache` as its manifest cache file, when it has one.
ScanResult Scan(const testing::TempDir& dir, std::string* out = nullptr, const CachedManifest& cache = {},
                FileSystem& fs = FileSystem::Default()) {
  // A default CachedManifest has version 0 and means no cache file, so a test that wants its cache
  // read must set cacheVersion. The file is written through `dir`, not `fs`, and so does not count
  // among the calls a FaultFs records.
  if (cache.Version != 0) dir.Write(".vq/manifest.json", EncodeCache(cache));
  std::ostringstream printed;
  ScanResult result = BuildManifest(dir.path(), printed, fs);
  if (out != nullptr) *out = printed.str();
  return result;
}

TEST(BuildManifestTest, DecidesWhatTakesPartAndPrintsWhatIsSkipped) {
  testing::TempDir dir;
  // The first pattern drops a whole folder, the second matches scratch.tmp.md by its ending.
  dir.Write(".vqignore", "drafts/\n*.tmp.md\n");
  dir.Write(".gitignore", "x");
  dir.Write(".notes.md", "root dot-files are passed over");
  dir.Write(".DS_Store", "x");
  dir.Write(".git/config", "x");
  dir.Write(".vq/manifest.json", "{}");
  dir.Write(".vq-trash/b1/old.md", "x");
  // Seven bytes on disk, six once the line end is normalised. The extension's case differs from
  // the path expected in the manifest, Map.md.
  dir.Write("Map.Md", "# Map\r\n");
  dir.Write("Maps/Town.PNG", "png");
  dir.Write("Notes/NPC.md", "npc");
  dir.Write("Lore/.todo.md", "dot-files below the root take part");
  dir.Mkdir("a/b");
  dir.Write("a/c/x.md", "x");
  dir.Write("OnlyIni/desktop.ini", "[.ShellClassInfo]");
  dir.Write("Tiff/photo.tiff", "tiff");
  dir.Write("drafts/wip.md", "ignored folder");
  dir.Write("node_modules/pkg/readme.md", "skipped folder");
  dir.Write("scratch.tmp.md", "ignored file");
  dir.Write("sub/.DS_Store", "x");
  dir.Write("sub/.hidden/inside.md", "hidden folders are skipped");

  std::string out;
  ScanResult scan = Scan(dir, &out);
  ASSERT_OK(scan.error);
  // Files come first and then the folders with nothing to sync in them, each group in byte order,
  // so capitals sort before small letters. OnlyIni/, Tiff/ and sub/ are listed because all they
  // hold is left out; a/ is not, since it has a/c/x.md and a/b/ below it.
  EXPECT_EQ(Paths(scan.FileEntries()),
            (std::vector<std::string>{"Lore/.todo.md", "Map.md", "Maps/Town.png", "Notes/NPC.md", "a/c/x.md",
                                      "OnlyIni/", "Tiff/", "a/b/", "sub/"}));
  // Ignored and skipped folders appear once with a slash, without their contents. Root dot-files
  // such as .notes.md and the folder sub/.hidden are passed over without being listed here.
  EXPECT_EQ(scan.excluded,
            (std::vector<std::string>{".DS_Store", "OnlyIni/desktop.ini", "Tiff/photo.tiff", "drafts/",
                                      "node_modules/", "scratch.tmp.md", "sub/.DS_Store"}));
  // Only unsupported file types are announced; ignored files, node_modules and .DS_Store are left
  // out silently.
  EXPECT_EQ(out,
            "  Skipping OnlyIni/desktop.ini (unsupported file type — kept locally, not synced)\n"
            "  Skipping Tiff/photo.tiff (unsupported file type — kept locally, not synced)\n");

  // Markdown hashes over normalised text with the raw size; folders hash as no bytes.
  EXPECT_EQ(scan.Entry(1), (FileEntry{"Map.md", Sha256Hex("# Map\n"), 7, Mtime(dir, "Map.Md")}));
  // The time is looked up under the name on disk, Town.PNG, while the entry carries the
  // lower-cased extension; on a case-sensitive disk the entry's path would not find the file.
  EXPECT_EQ(scan.Entry(2), (FileEntry{"Maps/Town.png", Sha256Hex("png"), 3, Mtime(dir, "Maps/Town.PNG")}));
  // The entry has size and time 0, not the folder's own time.
  EXPECT_EQ(scan.Entry(7), (FileEntry{"a/b/", std::string(folderContentHash), 0, 0}));
}

// Names that differ only in case can stand side by side here, not on a file system that folds
// case (Windows), where the test has nothing to show.
bool CaseSensitiveHost() { return filepath::kSeparator == '/'; }

// The first name in walk order wins, and capitals come first: Town.PNG before town.png, Notes
// before notes. The comparison takes in the folder part too, yet notes/other.md has no twin and
// keeps its own folder's spelling.
TEST(BuildManifestTest, NamesThatDifferOnlyInCaseAreOneFile) {
  if (!CaseSensitiveHost()) GTEST_SKIP() << "this file system folds case";
  testing::TempDir dir;
  dir.Write("Maps/Town.PNG", "png");
  dir.Write("Maps/town.png", "other png");
  dir.Write("Notes/NPC.md", "npc");
  dir.Write("notes/npc.md", "the same file on the server");
  dir.Write("notes/other.md", "x");
  std::string out;
  ScanResult scan = Scan(dir, &out);
  ASSERT_OK(scan.error);
  EXPECT_EQ(Paths(scan.FileEntries()),
            (std::vector<std::string>{"Maps/Town.png", "Notes/NPC.md", "notes/other.md"}));
  // A colliding name is not excluded, as the one file it stands for on the server still takes part
  // through the first name.
  EXPECT_TRUE(scan.excluded.empty());
  EXPECT_EQ(
      out,
      "  ⚠ Skipping Maps/town.png — case-insensitive name collision with Maps/Town.PNG; they are the same "
      "file on the server. Rename one.\n"
      "  ⚠ Skipping notes/npc.md — case-insensitive name collision with Notes/NPC.md; they are the same "
      "file on the server. Rename one.\n");
}

// The .vq folder does not count as content, and the root itself is not reported as an empty
// folder.
TEST(BuildManifestTest, EmptyProjectHasNoEntries) {
  testing::TempDir dir;
  dir.Write(".vq/project.json", "{}");
  ScanResult scan = Scan(dir);
  ASSERT_OK(scan.error);
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_TRUE(scan.excluded.empty());
}

// The cache vouches for a hash only under the exact path and modification time, and never for
// a stale entry; a changed size alone does not make the scan read the file.
TEST(BuildManifestTest, ReusesCachedHashesByExactPathAndMtime) {
  testing::TempDir dir;
  dir.Write("same.md", "a");
  dir.Write("grown.md", "bb");
  dir.Write("touched.md", "c");
  dir.Write("stale.md", "d");
  dir.Write("Case.png", "e");
  // Each file tests one condition: touched.md is off by a single nanosecond, stale.md carries
  // staleMtime, and Case.png is cached under other letter case. These three must be hashed again,
  // while same.md and grown.md keep their cached hashes.
  CachedManifest cache{cacheVersion,
                       {{"same.md", "cached-1", Mtime(dir, "same.md")},
                        {"grown.md", "cached-2", Mtime(dir, "grown.md")},
                        {"touched.md", "cached-3", Mtime(dir, "touched.md") - 1},
                        {"stale.md", "cached-4", staleMtime},
                        {"case.png", "cached-5", Mtime(dir, "Case.png")}},
                       {}};
  FaultFs fs;
  ScanResult scan = Scan(dir, nullptr, cache, fs);
  ASSERT_OK(scan.error);
  std::vector<std::string> hashes;
  for (size_t i = 0; i < scan.entries.size(); ++i) hashes.push_back(scan.Hash(i));
  // In walk order: Case.png, grown.md, same.md, stale.md, touched.md.
  EXPECT_EQ(hashes, (std::vector<std::string>{Sha256Hex("e"), "cached-2", "cached-1", Sha256Hex("d"),
                                              Sha256Hex("c")}));
  // The size comes from the disk even when the hash comes from the cache.
  EXPECT_EQ(scan.entries[1].size, 2);
  // The scan hands the cache back as it was read, stale entry included; new hashes go only into
  // its entries.
  EXPECT_EQ(scan.cache.ToManifest(), cache);
  EXPECT_EQ(fs.CallCount(FsOp::kOpenRead), 4);  // the cache and the three files
}

// The scan follows a cache written in walk order entry by entry; it must still find entries
// after files that went away or came, and, where a path is there twice, take the last entry.
TEST(BuildManifestTest, CacheInWalkOrderIsFollowedAndItsLastDuplicateWins) {
  testing::TempDir dir;
  for (const char* name : {"a.md", "b.md", "c.md", "d.md", "new.md"}) dir.Write(name, name);
  // After b.md the next cached entry is gone.md, which matches no file, so c.md has to be found
  // beyond it. new.md has no entry at all and must be hashed.
  CachedManifest cache{cacheVersion,
                       {{"a.md", "first-a", Mtime(dir, "a.md")},
                        {"a.md", "last-a", Mtime(dir, "a.md")},
                        {"b.md", "cached-b", Mtime(dir, "b.md")},
                        {"gone.md", "cached-gone", 1},
                        {"c.md", "cached-c", Mtime(dir, "c.md")},
                        {"d.md", "cached-d", Mtime(dir, "d.md")}},
                       {}};
  ScanResult scan = Scan(dir, nullptr, cache);
  ASSERT_OK(scan.error);
  std::vector<std::string> hashes;
  for (size_t i = 0; i < scan.entries.size(); ++i) hashes.push_back(scan.Hash(i));
  EXPECT_EQ(hashes,
            (std::vector<std::string>{"last-a", "cached-b", "cached-c", "cached-d", Sha256Hex("new.md")}));

  cache.Files.erase(cache.Files.begin());  // no duplicate: followed from the first entry on
  ScanResult again = Scan(dir, nullptr, cache);
  ASSERT_OK(again.error);
  // The entry erased was first-a, so the remaining one for a.md is last-a.
  EXPECT_EQ(again.Hash(0), "last-a");
  EXPECT_EQ(again.Hash(3), "cached-d");
}

// A cache from an older version hashed markdown over raw bytes: markdown is hashed again once,
// pictures whose times did not change are not.
TEST(BuildManifestTest, OlderCacheRehashesMarkdownOnly) {
  testing::TempDir dir;
  dir.Write("a.md", "x\r\n");
  dir.Write("b.png", "png");
  // Written as raw text because it has no version field, which is what marks it as older. Both
  // times match the files, so only the version can cause the new hash.
  dir.Write(".vq/manifest.json",
            fmt::format("{{\"files\": [{{\"path\": \"a.md\", \"hash\": \"{}\", \"mtime\": {}}}, "
                        "{{\"path\": \"b.png\", \"hash\": \"old-png\", \"mtime\": {}}}]}}",
                        Sha256Hex("x\r\n"), Mtime(dir, "a.md"), Mtime(dir, "b.png")));
  std::ostringstream out;
  ScanResult scan = BuildManifest(dir.path(), out);
  ASSERT_OK(scan.error);
  // The cached hash was right for the raw bytes x\r\n; the one wanted now is over x\n.
  EXPECT_EQ(scan.Hash(0), Sha256Hex("x\n"));
  // Not a real hash of the picture, so it can only have come from the cache.
  EXPECT_EQ(scan.Hash(1), "old-png");
  EXPECT_EQ(out.str(), "");
}

TEST(BuildManifestTest, HashesManyFilesInWalkOrder) {
  testing::TempDir dir;
  std::vector<FileEntry> want;
  for (int i = 0; i < 300; ++i) {
    // The number is padded to three digits so that byte order equals counting order: session-002
    // sorts before session-010, where unpadded 10 would come before 2.
    std::string rel = fmt::format("Campaign/session-{:03}/npc.md", i);
    std::string content = fmt::format("# NPC {}\r\n", i);
    dir.Write(rel, content);
    // The hash is over the text with a plain line end, the size over the raw bytes: 9 for "# NPC
    // 0\r\n".
    want.push_back({rel, Sha256Hex(fmt::format("# NPC {}\n", i)), static_cast<int64_t>(content.size()), 0});
  }
  ScanResult scan = Scan(dir);
  ASSERT_OK(scan.error);
  ASSERT_EQ(scan.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // The time is copied from the scan, so this comparison covers path, hash and size only.
    want[i].Mtime = scan.entries[i].mtime;
    EXPECT_EQ(scan.Entry(i), want[i]);
  }
}

// Each case fails one call on one path, and the scan must return that error unchanged, along with
// the entries that were already complete.
TEST(BuildManifestTest, UnreadableFoldersAndFilesFailTheScan) {
  struct Case {
    FsOp op;
    std::string path;  // relative to the root
    std::string message;
  } cases[] = {
      {FsOp::kReadDir, "sub", "open sub: permission denied"},
      {FsOp::kLstat, "sub/c.md", "lstat sub/c.md: no such file or directory"},  // vanished
      {FsOp::kOpenRead, "b.md", "open b.md: permission denied"},
      {FsOp::kReadAt, "b.md", "read b.md: input/output error"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    dir.Write("a.md", "a");
    dir.Write("b.md", "b");
    dir.Write("sub/c.md", "c");
    FaultFs fs;
    fs.FailOn(c.op, Error::New(c.message), dir.Path(c.path));
    // The cached hash lets a.md be complete without being opened. The version must be set, or the
    // helper would write no cache.
    ScanResult scan = Scan(dir, nullptr, {cacheVersion, {{"a.md", "cached", Mtime(dir, "a.md")}}, {}}, fs);
    EXPECT_EQ(scan.error.message(), c.message);
    // Only a.md, whose hash came from the cache, was whole when the scan stopped.
    EXPECT_EQ(Paths(scan.FileEntries()), std::vector<std::string>{"a.md"}) << c.message;
  }
}

TEST(BuildManifestTest, CacheWarningsComeFirstAndTheScanGoesOn) {
  testing::TempDir dir;
  // The JSON is well formed but files is a number, so the cache cannot be used. The path is kept
  // because the warning names it in full.
  const std::string cache_path = dir.Write(".vq/manifest.json", "{\"files\": 7}");
  dir.Write("a.md", "a");
  dir.Write("b.txt", "b");
  std::string out;
  ScanResult scan = Scan(dir, &out);
  ASSERT_OK(scan.error);
  // A cache that cannot be read counts as none, so the scan goes on with the default, empty
  // manifest.
  EXPECT_EQ(scan.cache.ToManifest(), CachedManifest{});
  EXPECT_EQ(Paths(scan.FileEntries()), std::vector<std::string>{"a.md"});
  // b.txt is there to give a second message, which shows that the cache is read and reported
  // before the walk begins.
  EXPECT_EQ(out,
            "  ⚠ " + cache_path +
                " was unreadable (files: expected array, got number); moved it to manifest.json.corrupt.\n"
                "    This sync therefore behaves like a first sync: local deletions since the last one will "
                "not be honoured, and pushes carry no merge base.\n"
                "  Skipping b.txt (unsupported file type — kept locally, not synced)\n");
}

TEST(BuildManifestTest, FileChangedWhileReadFailsTheScan) {
  // The first text changes the size. The second is four bytes like "abcd", so only the
  // modification time gives the change away.
  for (std::string rewritten : {"longer than before", "same"}) {
    testing::TempDir dir;
    const std::string path = dir.Write("notes/a.md", "abcd");
    FaultFs fs;
    fs.Before(FsOp::kOpenRead, [&](const std::string& opened) {
      // Another program saves the file just as the scan opens it, moving its time on.
      if (opened != path) return;
      auto before = std::filesystem::last_write_time(opened);
      // Goes through the default file system, not `fs`, so the write does not pass through the
      // hooked one.
      EXPECT_OK(FileSystem::Default().WriteFile(opened, rewritten, 0644));
      // Set by hand, since a clock with coarse steps could give the new file the same time as the
      // old one.
      std::filesystem::last_write_time(opened, before + std::chrono::seconds(1));
    });
    ScanResult scan = Scan(dir, nullptr, {}, fs);
    EXPECT_TRUE(scan.error.message().starts_with(path + " changed while it was being read"))
        << scan.error.message();
    EXPECT_TRUE(scan.entries.empty());
  }
}

// A bad name costs only that file or folder, not the scan. The folder is reported once and nothing
// is said of inner.md, and the offending byte is printed as an escape.
TEST(BuildManifestTest, NamesThatAreNotUtf8AreReportedAndLeftOut) {
  if (filepath::kSeparator != '/') GTEST_SKIP() << "Windows names are UTF-16";
  testing::TempDir dir;
  dir.Write("bad\xff.md", "x");
  dir.Write("dir\xfe/inner.md", "x");
  dir.Write("good.md", "x");
  std::string out;
  ScanResult scan = Scan(dir, &out);
  ASSERT_OK(scan.error);
  EXPECT_EQ(Paths(scan.FileEntries()), std::vector<std::string>{"good.md"});
  EXPECT_EQ(out,
            "  ⚠ Skipping \"bad\\xff.md\" — its name is not valid UTF-8; rename it to sync it.\n"
            "  ⚠ Skipping \"dir\\xfe\" — its name is not valid UTF-8; rename it to sync it.\n");
}

// Links are never followed: nothing outside the root is read or listed, and what the server
// holds at or under a link's path is kept out of the pass by the exclusion.
TEST(BuildManifestTest, SymlinksAreExcludedAndNeverFollowed) {
  if (filepath::kSeparator != '/') GTEST_SKIP() << "making links on Windows takes a privilege";
  testing::TempDir outside;
  outside.Write("secret.md", "not for the server");
  outside.Write("folder/inside.md", "not for the server");
  testing::TempDir dir;
  dir.Write("real.md", "x");
  // One link for each kind: to a file, to a folder, to nothing, and one with a dot name in the
  // root, which is passed over without a message or an exclusion.
  std::filesystem::create_symlink(outside.Path("secret.md"), dir.Path("link.md"));
  std::filesystem::create_symlink(outside.Path("folder"), dir.Path("linked"));
  std::filesystem::create_symlink(dir.Path("nowhere.md"), dir.Path("dangling.md"));
  std::filesystem::create_symlink(outside.Path("folder"), dir.Path(".hidden-link"));
  FaultFs fs;
  std::string out;
  ScanResult scan = Scan(dir, &out, {}, fs);
  ASSERT_OK(scan.error);
  EXPECT_EQ(Paths(scan.FileEntries()), std::vector<std::string>{"real.md"});
  // The link to a folder gets the trailing slash of a folder, so that what lies under its path is
  // covered too; the printed line names it without the slash.
  EXPECT_EQ(scan.excluded, (std::vector<std::string>{"dangling.md", "link.md", "linked/"}));
  EXPECT_EQ(out,
            "  Skipping dangling.md (not a regular file — kept locally, not synced)\n"
            "  Skipping link.md (not a regular file — kept locally, not synced)\n"
            "  Skipping linked (not a regular file — kept locally, not synced)\n");
  for (const auto& call : fs.calls()) {
    // Only opening and listing are checked, as the scan may still look at a link itself to learn
    // what it is.
    if (call.op == FsOp::kOpenRead || call.op == FsOp::kReadDir) {
      EXPECT_EQ(call.path.find(outside.path()), std::string::npos) << call.path;
      EXPECT_EQ(call.path.find("link"), std::string::npos) << call.path;
    }
  }
}

// A file listed as a regular file and swapped for a link before it is read fails the scan
// rather than leading the read outside the root.
TEST(BuildManifestTest, ALinkSwappedInAfterTheListingIsNotFollowed) {
  if (filepath::kSeparator != '/') GTEST_SKIP() << "making links on Windows takes a privilege";
  testing::TempDir outside;
  const std::string secret = outside.Write("secret.md", "not for the server");
  testing::TempDir dir;
  // The same text as the file outside, so neither size nor content could tell the two apart.
  const std::string path = dir.Write("notes/a.md", "not for the server");
  FaultFs fs;
  fs.Before(FsOp::kOpenRead, [&](const std::string& opened) {
    if (opened != path) return;
    std::filesystem::remove(opened);
    std::filesystem::create_symlink(secret, opened);
  });
  ScanResult scan = Scan(dir, nullptr, {}, fs);
  // The message must come from opening the file. An error that it changed while being read would
  // mean the link had been followed first.
  EXPECT_TRUE(scan.error.message().starts_with("open " + path + ": ")) << scan.error.message();
  EXPECT_TRUE(scan.entries.empty());
}

}  // namespace
}  // namespace vq::sync
