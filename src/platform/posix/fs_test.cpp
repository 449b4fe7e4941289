/*
 * Runs the default file system against real files in a fresh temporary folder per test. The tests
 * pin down what callers depend on: sorted listings, error texts that start with the operation and
 * path, matching of error sentinels, private temporary files, and renames that do or do not
 * replace. Setup goes partly through TempDir and std::filesystem, so that the state being checked
 * does not come only from the code under test.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

FileSystem& fs() { return FileSystem::Default(); }

// The order is by byte value, not by alphabet: '.' comes before 'B', and uppercase 'B' before
// lowercase 'a', so B.md and b.md end up apart.
TEST(PosixFsTest, ReadDirSortsByNameAndReportsTypes) {
  testing::TempDir dir;
  dir.Write("b.md", "b");
  dir.Write("B.md", "B");
  dir.Write("a/x", "");
  dir.Write(".hidden", "");
  auto entries = fs().ReadDir(dir.path());
  ASSERT_OK(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.md", "a", "b.md"}));
  // Index 2 is "a", a folder that exists only because "a/x" was written into it.
  EXPECT_TRUE((*entries)[2].is_dir());
  EXPECT_EQ((*entries)[3].type, FileType::kRegular);
}

TEST(PosixFsTest, ReadDirInfoSaysWhatLstatSays) {
  testing::TempDir dir;
  dir.Write("b.md", "bb");
  dir.Write("a/x", "");
  // The target does not exist, so the listing succeeds only if it describes the link without
  // following it.
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("link"));
  auto entries = fs().ReadDirInfo(dir.path());
  ASSERT_OK(entries);
  // Fatal on a mismatch, since the loop below indexes three entries.
  ASSERT_EQ(entries->size(), 3u);
  const char* names[] = {"a", "b.md", "link"};
  for (size_t i = 0; i < 3; ++i) {
    const auto& e = (*entries)[i];
    EXPECT_EQ(e.name, names[i]);
    auto lstat = fs().Lstat(dir.Path(names[i]));
    ASSERT_OK(lstat);
    EXPECT_EQ(e.info.type, lstat->type) << names[i];
    EXPECT_EQ(e.info.size, lstat->size) << names[i];
    EXPECT_EQ(e.info.mtime_ns, lstat->mtime_ns) << names[i];
    EXPECT_EQ(e.info.mode, lstat->mode) << names[i];
  }
  EXPECT_EQ((*entries)[2].info.type, FileType::kSymlink);
  auto missing = fs().ReadDirInfo(dir.Path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  // Position 0 means the message starts with this text: the failure is that of opening the folder,
  // not of a stat.
  EXPECT_EQ(missing.error().message().find("open " + dir.Path("missing")), 0u);
}

// Each case runs its operation while the table is built; the loop then checks the sentinel and the
// message prefix. ReadFile, ReadDir and SyncDir say "open" because that is the step that fails on
// a missing path.
TEST(PosixFsTest, ErrorsNameOperationAndPathAndMatchSentinels) {
  testing::TempDir dir;
  std::string missing = dir.Path("missing.md");
  struct Case {
    Error err;
    const Error& sentinel;
    std::string prefix;
  } cases[] = {
      {fs().ReadFile(missing).error(), ErrNotExist(), "open " + missing + ": "},
      {fs().Stat(missing).error(), ErrNotExist(), "stat " + missing + ": "},
      {fs().Remove(missing), ErrNotExist(), "remove " + missing + ": "},
      {fs().ReadDir(missing).error(), ErrNotExist(), "open " + missing + ": "},
      {fs().SyncDir(missing), ErrNotExist(), "open " + missing + ": "},
      {fs().Mkdir(dir.path(), 0755), ErrExist(), "mkdir " + dir.path() + ": "},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.err.ok()) << c.prefix;
    EXPECT_TRUE(c.err.Is(c.sentinel)) << c.err.message();
    EXPECT_EQ(c.err.message().rfind(c.prefix, 0), 0u) << c.err.message();
  }
  EXPECT_OK(fs().RemoveAll(missing));  // missing is success
}

TEST(PosixFsTest, CreateTempMakesDistinctPrivateFilesInFolder) {
  testing::TempDir dir;
  auto a = fs().CreateTemp(dir.path(), ".notes.md.tmp", "");
  auto b = fs().CreateTemp(dir.path(), ".notes.md.tmp", "");
  ASSERT_OK(a);
  ASSERT_OK(b);
  EXPECT_NE((*a)->path(), (*b)->path());
  for (const std::string& path : {(*a)->path(), (*b)->path()}) {
    std::string base = filepath::Base(path);
    ASSERT_TRUE(base.starts_with(".notes.md.tmp")) << base;
    // The prefix ".notes.md.tmp" is 13 characters long, so from index 13 on there may be only
    // digits, the suffix being empty.
    EXPECT_EQ(base.find_first_not_of("0123456789", 13), std::string::npos) << base;
    EXPECT_EQ(filepath::Dir(path), dir.path());
  }
  ASSERT_OK((*a)->Append("hello "));
  ASSERT_OK((*a)->Append("world"));
  ASSERT_OK((*a)->Sync());
  ASSERT_OK((*a)->Close());
  EXPECT_OK((*a)->Close());  // idempotent
  auto info = fs().Stat((*a)->path());
  ASSERT_OK(info);
  // Usual umasks clear only group and other bits, which 0600 does not have.
  EXPECT_EQ(info->mode, 0600u);
  EXPECT_EQ(dir.Read(filepath::Base((*a)->path())), "hello world");

  // A missing folder must fail with its own error rather than be retried as a name clash.
  auto bad = fs().CreateTemp(dir.Path("no/such/dir"), "x", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().Is(ErrNotExist())) << bad.error().message();
}

TEST(PosixFsTest, RenameReplacesExistingTarget) {
  testing::TempDir dir;
  dir.Write("new", "new content");
  dir.Write("old", "old content");
  ASSERT_OK(fs().Rename(dir.Path("new"), dir.Path("old")));
  EXPECT_EQ(dir.Read("old"), "new content");
  EXPECT_FALSE(Exists(fs(), dir.Path("new")));
  EXPECT_OK(fs().SyncDir(dir.path()));
  // SyncDir opens with O_DIRECTORY, so a regular file is refused at the open and never flushed.
  Error not_folder = fs().SyncDir(dir.Path("old"));
  EXPECT_EQ(not_folder.message(), "open " + dir.Path("old") + ": not a directory");
}

TEST(PosixFsTest, RenameNoReplaceNeverReplaces) {
  testing::TempDir dir;
  dir.Write("a", "a");
  dir.Write("taken", "kept");
  dir.Mkdir("folder");
  // A folder is tried as well because a plain rename of a file onto one fails with a different
  // error; here both targets must give ErrExist.
  for (const char* target : {"taken", "folder"}) {
    Error err = fs().RenameNoReplace(dir.Path("a"), dir.Path(target));
    EXPECT_TRUE(err.Is(ErrExist())) << err.message();
    EXPECT_EQ(err.message().rfind("rename " + dir.Path("a") + " " + dir.Path(target) + ": ", 0), 0u)
        << err.message();
  }
  EXPECT_EQ(dir.Read("a"), "a");
  EXPECT_EQ(dir.Read("taken"), "kept");
  ASSERT_OK(fs().RenameNoReplace(dir.Path("a"), dir.Path("free")));
  EXPECT_EQ(dir.Read("free"), "a");
  EXPECT_FALSE(Exists(fs(), dir.Path("a")));
  // "a" was moved to "free" just above, so a missing source must be reported as such.
  EXPECT_TRUE(fs().RenameNoReplace(dir.Path("a"), dir.Path("b")).Is(ErrNotExist()));
}

TEST(PosixFsTest, OpenReadNoFollowReadsOnlyRegularFiles) {
  testing::TempDir dir;
  dir.Write("f.md", "text");
  dir.Mkdir("folder");
  std::filesystem::create_symlink(dir.Path("f.md"), dir.Path("link.md"));
  // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(dir.Path("fifo.md").c_str(), 0644), 0);
  auto file = fs().OpenReadNoFollow(dir.Path("f.md"));
  ASSERT_OK(file);
  char buf[8];
  // The buffer has room for 8 bytes but the file has 4, so the read stops at the end of the file.
  EXPECT_EQ((*file)->ReadAt(0, buf, sizeof buf).value_or(0), 4u);
  // Each is refused at a different check: the link by the open itself, the folder and the FIFO by
  // their type afterwards.
  for (const char* refused : {"link.md", "folder", "fifo.md"}) {
    auto got = fs().OpenReadNoFollow(dir.Path(refused));
    ASSERT_FALSE(got.ok()) << refused;
    EXPECT_EQ(got.error().message().rfind("open " + dir.Path(refused) + ": ", 0), 0u)
        << got.error().message();
  }
  EXPECT_TRUE(fs().OpenReadNoFollow(dir.Path("nope")).error().Is(ErrNotExist()));
}

TEST(PosixFsTest, ReadAtReadsPiecesFromAnyOffset) {
  testing::TempDir dir;
  dir.Write("f", "0123456789");
  auto file = fs().OpenRead(dir.Path("f"));
  ASSERT_OK(file);
  char buf[8];
  struct Case {
    int64_t offset;
    size_t n;
    // In turn: a read inside the file, one cut short by its end (6 + 8 passes 10), one exactly at
    // the end, one beyond it, and one of zero length.
    std::string want;
  } cases[] = {{0, 4, "0123"}, {6, 8, "6789"}, {10, 4, ""}, {40, 4, ""}, {2, 0, ""}};
  for (const Case& c : cases) {
    auto got = (*file)->ReadAt(c.offset, buf, c.n);
    ASSERT_OK(got);
    // Only *got bytes are compared, since buf still holds bytes from earlier cases.
    EXPECT_EQ(std::string(buf, *got), c.want) << c.offset;
  }
  auto missing = fs().OpenRead(dir.Path("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
}

}  // namespace
}  // namespace vq::platform
