/*
 * Checks how the start of the program changes what is run. RunLaunched stands in for Execute: it
 * builds a Launch from two flags, runs ExecuteWith on a fresh tree and gathers the error, both
 * output streams and the number of pauses in an Outcome.
 */
#include "cli/execute.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/root.h"
#include "platform/single_instance.h"
#include "testsupport/env_guard.h"
#include "testsupport/test_util.h"

namespace vq::cli {
namespace {

TEST(ExecuteTest, AppBundlePaths) {
  struct Case {
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"/Applications/Tomekeep.app/Contents/MacOS/vq", true},
      {"/Users/me/x.app/Contents/MacOS/", true},
      {"/usr/local/bin/vq", false},
      {"C:\\Users\\me\\AppData\\Local\\Programs\\Tomekeep\\vq.exe", false},
      {"/Applications/Tomekeep.app/Contents/Resources/vq", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAppBundlePath(c.path), c.want) << c.path;
  // The test program itself does not run from a bundle.
  EXPECT_FALSE(isLaunchedFromAppBundle());
}

struct Outcome {
  Error err;
  std::string out;
  std::string err_text;
  int pauses = 0;
};

Outcome RunLaunched(std::vector<std::string> args, bool bundle, bool desktop) {
  auto root = NewRootCommand();
  std::ostringstream out, err;
  root->SetOut(&out);
  root->SetErr(&err);
  Outcome outcome;
  Launch launch;
  launch.from_app_bundle = bundle;
  launch.from_desktop_shell = desktop;
  // Counts the call instead of sleeping, so the test does not wait.
  launch.pause = [&outcome] { ++outcome.pauses; };
  outcome.err = ExecuteWith(*root, std::move(args), launch);
  outcome.out = out.str();
  outcome.err_text = err.str();
  return outcome;
}

TEST(ExecuteTest, AppBundleWithoutArgumentsStartsTheTray) {
  // Another tray holds the single instance, so the tray says so and leaves.
  testing::TempDir runtime;
  testing::EnvGuard env;
  env.Set("XDG_RUNTIME_DIR", runtime.path());
  // Has to be held before the bare start: with the instance free, the "app" command would not take
  // the early exit this test expects. It is released before the checks, so a failing one cannot
  // leave it held.
  ASSERT_TRUE(platform::AcquireInstance());
  Outcome bare = RunLaunched({}, true, false);
  platform::ReleaseInstance();
  EXPECT_OK(bare.err);
  EXPECT_EQ(bare.err_text, "Tomekeep is already running.\n");
  // With words, or outside a bundle, the command line is run as given.
  Outcome version = RunLaunched({"--version"}, true, false);
  EXPECT_OK(version.err);
  EXPECT_EQ(version.out, "vq v0.0.7\n");
  Outcome help = RunLaunched({}, false, false);
  EXPECT_OK(help.err);
  EXPECT_TRUE(help.out.starts_with("Tomekeep CLI")) << help.out;
}

TEST(ExecuteTest, DoubleClickedProgramExplainsPausesAndFails) {
  // A valid command is passed on purpose: the empty output then shows that the desktop start
  // returns before the tree runs.
  Outcome r = RunLaunched({"--version"}, false, true);
  EXPECT_FALSE(r.err.ok());
  EXPECT_EQ(r.err_text, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  EXPECT_EQ(r.out, "") << "no command may run";
  EXPECT_EQ(r.pauses, 1);
}

}  // namespace
}  // namespace vq::cli
