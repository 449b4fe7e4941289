/*
 * Checks the environment lookups, the per-user and temporary folders and the process facts on
 * POSIX. Tests that depend on variables set them through an EnvGuard first, with nullopt standing
 * for an unset variable.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include "testsupport/env_guard.h"

namespace vq::platform {
namespace {

using vq::testing::EnvGuard;

TEST(PosixEnvTest, GetEnvTellsUnsetFromEmpty) {
  EnvGuard env;
  env.Set("VQ_TEST_VAR", std::nullopt);
  EXPECT_EQ(GetEnv("VQ_TEST_VAR"), std::nullopt);
  env.Set("VQ_TEST_VAR", "");
  // The result must hold an empty string here, not be nullopt.
  EXPECT_EQ(GetEnv("VQ_TEST_VAR"), "");
  env.Set("VQ_TEST_VAR", "v a l");
  EXPECT_EQ(GetEnv("VQ_TEST_VAR"), "v a l");
}

TEST(PosixEnvTest, PerUserFoldersFollowXdgWithHomeFallback) {
  struct Case {
    std::optional<std::string> xdg_data;
    std::optional<std::string> xdg_config;
    std::string data;
    std::string config;
  } cases[] = {
      {std::nullopt, std::nullopt, "/home/u/.local/share", "/home/u/.config"},
      {"/data", "/conf", "/data", "/conf"},
      {"relative/data", "", "/home/u/.local/share", "/home/u/.config"},  // only absolute values count
  };
  for (const auto& c : cases) {
    EnvGuard env;
    // A fixed HOME makes the expected fallback paths independent of the user running the test.
    env.Set("HOME", "/home/u");
    env.Set("XDG_DATA_HOME", c.xdg_data);
    env.Set("XDG_CONFIG_HOME", c.xdg_config);
    EXPECT_EQ(UserDataDir().value_or("error"), c.data);
    EXPECT_EQ(UserConfigDir().value_or("error"), c.config);
  }
}

TEST(PosixEnvTest, MissingHomeIsAnError) {
  EnvGuard env;
  env.Set("HOME", std::nullopt);
  // Cleared as well, because an absolute value here would let UserDataDir succeed without HOME.
  env.Set("XDG_DATA_HOME", std::nullopt);
  EXPECT_FALSE(HomeDir().ok());
  EXPECT_FALSE(UserDataDir().ok());
}

TEST(PosixEnvTest, TempDirFollowsTmpdir) {
  EnvGuard env;
  env.Set("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(TempDir(), "/var/tmp/x");
  env.Set("TMPDIR", "");
  // An empty TMPDIR must act like an unset one.
  EXPECT_EQ(TempDir(), "/tmp");
  env.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(TempDir(), "/tmp");
}

TEST(PosixEnvTest, ProcessFacts) {
  EXPECT_TRUE(ProcessAlive(ProcessId()));
  // Passed on to kill, 0 and -1 would address groups of processes and could look alive.
  EXPECT_FALSE(ProcessAlive(0));
  EXPECT_FALSE(ProcessAlive(-1));
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe.ok());
  // Ties the check to the test program's path, which must contain this text.
  EXPECT_NE(exe->find("platform_tests"), std::string::npos) << *exe;
  EXPECT_FALSE(HostName().empty());
}

}  // namespace
}  // namespace vq::platform
