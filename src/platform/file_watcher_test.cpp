// The file watcher on the real file system of the machine.
#include "platform/file_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

using namespace std::chrono_literals;
using Kind = WatchEvent::Kind;
using testing::TempDir;

// Collects what a watcher reports; `hold` makes the watcher's thread wait in its first callback
// until Release, so that the system's queue fills meanwhile.
class Recorder {
 public:
  explicit Recorder(bool hold = false) : held_(hold) {}

  std::unique_ptr<FileWatcher> Watch(const std::string& root, FileWatcher::DirFilter filter = {}) {
    auto watcher = FileWatcher::Create([this](const WatchEvent& ev) { Add(ev); },
                                       [this](const Error& err) {
                                         Add({Kind::kRescan, "error: " + err.message()});
                                       });
    EXPECT_OK(watcher);
    if (!watcher.ok()) return nullptr;
    EXPECT_OK((*watcher)->WatchTree(root, std::move(filter)));
    return std::move(watcher).value();
  }

  // Waits up to a few seconds for an event of `kind` at `path`.
  bool Saw(Kind kind, const std::string& path, std::chrono::milliseconds wait = 5s) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, wait, [&] {
      for (const WatchEvent& ev : events_) {
        if (ev.kind == kind && ev.path == path) return true;
      }
      return false;
    });
  }

  // Writes the file at `path` again and again until the watcher reports it: a folder that just
  // appeared is watched a moment after its creation is reported.
  bool SeesWritesTo(const std::string& path) {
    for (int i = 0; i < 100; ++i) {
      if (!FileSystem::Default().WriteFile(path, "x" + std::to_string(i), 0644).ok()) return false;
      if (Saw(Kind::kWrite, path, 50ms) || Saw(Kind::kCreate, path, 0ms)) return true;
    }
    return false;
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    changed_.notify_all();
  }

  std::vector<WatchEvent> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }

 private:
  void Add(WatchEvent ev) {
    std::unique_lock<std::mutex> lock(mu_);
    events_.push_back(std::move(ev));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<WatchEvent> events_;
  bool held_;
};

FileSystem& Fs() { return FileSystem::Default(); }

// Wine's ReadDirectoryChangesW reports nothing from folders that existed before the watch began
// and never reports an overflow, so what needs those is left to Linux and to Windows itself.
#define SKIP_UNDER_WINE() \
  if (GetEnv("WINEPREFIX")) GTEST_SKIP() << "Wine's directory watch misses old folders and overflows"

TEST(FileWatcherTest, ReportsCreationsWritesAndRemovalsInNestedFolders) {
  TempDir root;
  root.Mkdir("npcs");
  Recorder rec;
  auto watcher = rec.Watch(root.path());
  ASSERT_NE(watcher, nullptr);

  const std::string goblin = root.Write("npcs/goblin.md", "# Goblin\n");
  EXPECT_TRUE(rec.Saw(Kind::kCreate, goblin));
  ASSERT_OK(Fs().Remove(goblin));
  EXPECT_TRUE(rec.Saw(Kind::kRemove, goblin));

  // A tree made in one go: its top is reported, and every folder in it is followed.
  ASSERT_OK(Fs().MkdirAll(root.Path("campaigns/one/sessions/01"), 0755));
  EXPECT_TRUE(rec.Saw(Kind::kCreate, root.Path("campaigns")));
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("campaigns/one/sessions/01/notes.md")));
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("campaigns/one/recap.md")));
  watcher->Close();
}

TEST(FileWatcherTest, FollowsFoldersRenamedAcrossTheTreeAndMovedIn) {
  SKIP_UNDER_WINE();
  TempDir root, outside;
  root.Write("one/inner/deep/a.md", "a");
  root.Mkdir("two");
  outside.Write("arrivals/sub/b.md", "b");
  Recorder rec;
  auto watcher = rec.Watch(root.path());
  ASSERT_NE(watcher, nullptr);

  ASSERT_OK(Fs().Rename(root.Path("one/inner"), root.Path("two/inner")));
  EXPECT_TRUE(rec.Saw(Kind::kRename, root.Path("one/inner")));
  EXPECT_TRUE(rec.Saw(Kind::kCreate, root.Path("two/inner")));
  // Changes below the moved folder carry its new place, at any depth.
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("two/inner/deep/a.md")));
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("two/inner/c.md")));

  ASSERT_OK(Fs().Rename(outside.Path("arrivals"), root.Path("one/arrivals")));
  EXPECT_TRUE(rec.Saw(Kind::kCreate, root.Path("one/arrivals")));
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("one/arrivals/sub/b.md")));

  // Nothing was reported under the old name after the move.
  for (const WatchEvent& ev : rec.Events()) {
    EXPECT_NE(ev.path, root.Path("one/inner/deep/a.md"));
  }
  watcher->Close();
}

// The same moves over folders made after the watch began, which Wine's watch reports too, so
// that the Windows watcher's handling of renames is checked under Wine as well. Wine loses a
// folder's contents once the folder is moved; Linux and Windows follow them.
TEST(FileWatcherTest, FollowsNewFoldersRenamedAcrossTheTree) {
  TempDir root;
  Recorder rec;
  auto watcher = rec.Watch(root.path());
  ASSERT_NE(watcher, nullptr);

  ASSERT_OK(Fs().MkdirAll(root.Path("one/inner/deep"), 0755));
  ASSERT_OK(Fs().MkdirAll(root.Path("two"), 0755));
  ASSERT_TRUE(rec.SeesWritesTo(root.Path("one/inner/deep/a.md")));
  ASSERT_TRUE(rec.SeesWritesTo(root.Path("one/b.md")));

  ASSERT_OK(Fs().Rename(root.Path("one/b.md"), root.Path("two/b.md")));
  EXPECT_TRUE(rec.Saw(Kind::kRename, root.Path("one/b.md")));
  EXPECT_TRUE(rec.Saw(Kind::kCreate, root.Path("two/b.md")));

  ASSERT_OK(Fs().Rename(root.Path("one/inner"), root.Path("two/inner")));
  EXPECT_TRUE(rec.Saw(Kind::kRename, root.Path("one/inner")));
  EXPECT_TRUE(rec.Saw(Kind::kCreate, root.Path("two/inner")));
  if (!GetEnv("WINEPREFIX")) {
    EXPECT_TRUE(rec.SeesWritesTo(root.Path("two/inner/deep/a.md")));
  }
  watcher->Close();
}

TEST(FileWatcherTest, LeavesOutFoldersTheFilterRefuses) {
  SKIP_UNDER_WINE();
  TempDir root;
  root.Mkdir("node_modules/pkg");
  root.Mkdir("kept");
  Recorder rec;
  auto watcher = rec.Watch(root.path(), [](const std::string& path, const FileInfo&) {
    return filepath::Base(path) != "node_modules";
  });
  ASSERT_NE(watcher, nullptr);
  root.Write("node_modules/pkg/index.js", "x");
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("kept/a.md")));
  // The refused folder's write happened first; by the time the later one is seen, an event for
  // it would have come. Windows watches the whole tree and reports it: callers filter by path.
  bool reported = false;
  for (const WatchEvent& ev : rec.Events()) reported |= ev.path == root.Path("node_modules/pkg/index.js");
  EXPECT_EQ(reported, filepath::kSeparator == '\\');
  watcher->Close();
}

TEST(FileWatcherTest, AnOverflowAsksForARescanAndWatchingGoesOn) {
  SKIP_UNDER_WINE();
  TempDir root;
  root.Mkdir("bulk");
  Recorder rec(/*hold=*/true);
  auto watcher = rec.Watch(root.path());
  ASSERT_NE(watcher, nullptr);

  // The first event holds the watcher's thread; far more changes than the system queues follow.
  root.Write("first.md", "x");
  for (int i = 0; i < 20000; ++i)
    ASSERT_OK(Fs().WriteFile(root.Path("bulk/f" + std::to_string(i)), "", 0644));
  ASSERT_OK(Fs().MkdirAll(root.Path("late/inner"), 0755));
  rec.Release();

  EXPECT_TRUE(rec.Saw(Kind::kRescan, "", 20s));
  EXPECT_TRUE(rec.SeesWritesTo(root.Path("late/inner/c.md")));
  watcher->Close();
}

}  // namespace
}  // namespace vq::platform
