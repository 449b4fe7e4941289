/*
 * Checks the Windows behaviour of the environment and file system code against the real system.
 * The environment tests change variables through EnvGuard and expect the next call to follow them;
 * the file test compares modes read back from disk with what StoredPermissions predicts.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/env_guard.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

using vq::testing::EnvGuard;

TEST(Win32EnvTest, HomeIsTheProfileFolder) {
  EnvGuard env;
  env.Set("USERPROFILE", R"(C:\Users\u)");
  EXPECT_EQ(HomeDir().value_or("error"), R"(C:\Users\u)");
  env.Set("USERPROFILE", std::nullopt);
  EXPECT_FALSE(HomeDir().ok());
}

TEST(Win32EnvTest, TempDirFollowsTmpWithoutATrailingSeparator) {
  const std::string system = TempDir();
  EXPECT_TRUE(filepath::IsAbs(system)) << system;
  EXPECT_FALSE(system.ends_with('\\')) << system;
  EXPECT_TRUE(IsDir(FileSystem::Default(), system)) << system;

  vq::testing::TempDir own;
  EnvGuard env;
  // GetTempPathW looks at TMP first, and the added separator is the one TempDir must strip.
  env.Set("TMP", own.path() + "\\");
  EXPECT_EQ(TempDir(), own.path());
}

TEST(Win32FsTest, OnlyTheReadOnlyAttributeIsKept) {
  vq::testing::TempDir dir;
  auto& fs = FileSystem::Default();
  // 0600 and 0644 both come back as 0666, because only the owner's write bit counts; 0400 comes
  // back as 0444.
  for (uint32_t perm : {0600u, 0644u, 0400u}) {
    std::string path = dir.Write("f" + std::to_string(perm), "x");
    ASSERT_OK(fs.Chmod(path, perm));
    EXPECT_EQ(fs.Stat(path)->mode, StoredPermissions(perm, FileType::kRegular)) << perm;
  }
  EXPECT_EQ(StoredPermissions(0600, FileType::kRegular), 0666u);
  EXPECT_EQ(StoredPermissions(0400, FileType::kRegular), 0444u);
  EXPECT_EQ(fs.Stat(dir.Mkdir("d"))->mode, StoredPermissions(0700, FileType::kDirectory));
}

}  // namespace
}  // namespace vq::platform
