#include "platform/posix/stat_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

FileSystem& fs() { return FileSystem::Default(); }

// The folder open for the duration of a test.
class Folder {
 public:
  explicit Folder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::vector<DirEntryInfo> Named(const std::vector<std::string>& names) {
  std::vector<DirEntryInfo> entries;
  for (const std::string& n : names) entries.push_back(DirEntryInfo{n, FileInfo{}});
  return entries;
}

std::vector<StatWay> Ways() {
  std::vector<StatWay> ways = {StatWay::kOneByOne};
  // Where io_uring is refused, both calls take the same way; the suite still checks that one.
  if (CanBatchStats()) ways.push_back(StatWay::kBatched);
  return ways;
}

// More entries than one batch holds, of every kind a folder can list, so that the batch is
// refilled as requests finish and each result must land on its own entry.
TEST(StatBatchTest, EachEntryGetsWhatLstatSaysOfIt) {
  testing::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(i) + ".md");
    dir.Write(names.back(), std::string(static_cast<size_t>(i), 'x'));
  }
  ASSERT_EQ(::chmod(dir.Path("f7.md").c_str(), 0600), 0);
  dir.Write("sub/x.md", "");
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("link"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  for (const char* n : {"sub", "link", "fifo"}) names.insert(names.begin() + 100, n);

  Folder folder(dir.path());
  for (StatWay way : Ways()) {
    std::vector<DirEntryInfo> entries = Named(names);
    StatFailure failed = LstatEntries(folder.fd(), entries, way);
    ASSERT_EQ(failed.index, entries.size()) << "errno " << failed.err;
    for (const DirEntryInfo& e : entries) {
      auto want = fs().Lstat(dir.Path(e.name));
      ASSERT_OK(want);
      EXPECT_EQ(e.info.type, want->type) << e.name;
      EXPECT_EQ(e.info.size, want->size) << e.name;
      EXPECT_EQ(e.info.mtime_ns, want->mtime_ns) << e.name;
      EXPECT_EQ(e.info.mode, want->mode) << e.name;
    }
    EXPECT_EQ(entries[100].info.type, FileType::kOther);    // the FIFO
    EXPECT_EQ(entries[101].info.type, FileType::kSymlink);  // not followed
    EXPECT_EQ(entries[102].info.type, FileType::kDirectory);
    EXPECT_EQ(entries[7].info.mode, 0600u);  // f7.md
  }
}

// Entries that vanished between listing and stat: the first in list order is the failure,
// whichever of the batch's requests finished first.
TEST(StatBatchTest, FirstMissingEntryInListOrderIsTheFailure) {
  testing::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("f" + std::to_string(i));
    if (i != 150 && i != 40) dir.Write(names.back(), "x");
  }
  Folder folder(dir.path());
  for (StatWay way : Ways()) {
    std::vector<DirEntryInfo> entries = Named(names);
    StatFailure failed = LstatEntries(folder.fd(), entries, way);
    EXPECT_EQ(failed.index, 40u);
    EXPECT_EQ(failed.err, ENOENT);
  }
}

}  // namespace
}  // namespace vq::platform
