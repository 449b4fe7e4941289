// The tray program takes no command line: whatever it is started with, it does the same. It
// shares its single instance with `vq app`.
#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "program_runner.h"
#include "testsupport/env_guard.h"

namespace vq::e2e {
namespace {

// Another tray runs: this test process holds the single instance in the runtime folder the
// programs are given.
class TrayHeldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string runtime = runner_.tmp().Mkdir("runtime");
    runner_.SetEnv("XDG_RUNTIME_DIR", runtime);
    env_.Set("XDG_RUNTIME_DIR", runtime);
    ASSERT_TRUE(platform::AcquireInstance());
  }
  void TearDown() override { platform::ReleaseInstance(); }

  ProgramRunner runner_;
  vq::testing::EnvGuard env_;
};

TEST_F(TrayHeldTest, TomekeepIgnoresItsArguments) {
  ProgramRun bare = runner_.Run(TomekeepProgram(), {});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, "Tomekeep is already running.\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"sync", "-x", "--nope"}, {"app", "--no-sync"}}) {
    ProgramRun r = runner_.Run(TomekeepProgram(), args);
    EXPECT_EQ(r.exit_code, bare.exit_code) << args[0];
    EXPECT_EQ(r.out, bare.out) << args[0];
    EXPECT_EQ(r.err, bare.err) << args[0];
  }
}

TEST_F(TrayHeldTest, VqAppSharesTheTraysSingleInstance) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"app"}, {"app", "--no-sync"}}) {
    ProgramRun r = runner_.Run(VqProgram(), args);
    EXPECT_EQ(r.exit_code, 0) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.err, "Tomekeep is already running.\n") << args.back();
  }
}

}  // namespace
}  // namespace vq::e2e
