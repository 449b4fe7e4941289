#include "sync/local_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "platform/fs.h"
#include "sync/status_file.h"
#include "testsupport/home_fixture.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

// No process has this id: beyond Linux's largest pid, and not a multiple of four as Windows ids are.
constexpr int kGonePid = 2147483646;

class LocalLockTest : public config::HomeFixture {
 protected:
  const std::string root_ = "/p/dragons";
  platform::FileSystem& fs_ = platform::FileSystem::Default();
  std::string Own() const { return std::to_string(platform::ProcessId()); }
};

TEST_F(LocalLockTest, TakesAFreeOrAbandonedLock) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no lock file
  } cases[] = {
      {"no lock file", nullptr}, {"holder gone", "2147483646"}, {"not a number", "pid=12"}, {"empty", ""},
      {"negative", "-5"},
  };
  ASSERT_FALSE(platform::ProcessAlive(kGonePid));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseLock(root_);
    if (c.content != nullptr) {
      ASSERT_OK(fs_.MkdirAll(statusDir(), 0700));
      ASSERT_OK(fs_.WriteFile(lockPath(root_), c.content, 0644));
    }
    ASSERT_OK(AcquireLock(root_));
    auto content = fs_.ReadFile(lockPath(root_));
    ASSERT_OK(content);
    EXPECT_EQ(*content, Own());
    auto info = fs_.Stat(lockPath(root_));
    ASSERT_OK(info);
    EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0600, platform::FileType::kRegular));
  }
}

TEST_F(LocalLockTest, ARunningHolderKeepsTheLock) {
  ASSERT_OK(AcquireLock(root_));
  // This process is running, so its own lock file refuses a second engine.
  Error err = AcquireLock(root_);
  EXPECT_EQ(err.message(), "another sync process is running for this project (PID " + Own() + ")");
  // Other projects have locks of their own.
  EXPECT_OK(AcquireLock("/p/other"));
  ReleaseLock(root_);
  EXPECT_FALSE(platform::Exists(fs_, lockPath(root_)));
  EXPECT_OK(AcquireLock(root_));
}

TEST_F(LocalLockTest, ReleaseRemovesWhateverIsThere) {
  ASSERT_OK(fs_.MkdirAll(statusDir(), 0700));
  ASSERT_OK(fs_.WriteFile(lockPath(root_), "1", 0600));
  ReleaseLock(root_);
  EXPECT_FALSE(platform::Exists(fs_, lockPath(root_)));
  ReleaseLock(root_);  // nothing left: still fine
}

TEST_F(LocalLockTest, AFolderThatCannotBeMadeFailsTheLock) {
  ASSERT_OK(fs_.WriteFile(statusDir(), "a file where the folder goes", 0600));
  EXPECT_FALSE(AcquireLock(root_).ok());
}

}  // namespace
}  // namespace vq::sync
