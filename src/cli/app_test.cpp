// The `vq app` commands through the command tree: the registry handlers and the tray's
// single-instance answer.
#include "cli/app.h"

#include <gtest/gtest.h>

#include "cli/root.h"
#include "cmdline/run_capture.h"
#include "config/registry.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "testsupport/env_guard.h"
#include "testsupport/home_fixture.h"

namespace vq::cli {
namespace {

using cmdline::Captured;
using cmdline::RunCaptured;

class AppCommandsTest : public config::HomeFixture {
 protected:
  Captured Run(const std::vector<std::string>& args) {
    // Each call builds a new command tree, so flag values parsed from one command line cannot
    // linger in the next. What carries over between calls is the registry on disk.
    auto root = NewRootCommand();
    return RunCaptured(*root, args);
  }
};

TEST_F(AppCommandsTest, AddRegistersAFolderUnderItsNameOnceAndListShowsIt) {
  const std::string campaign = tmp_.Mkdir("work/Campaign");
  Chdir(campaign);
  Captured added = Run({"app", "add"});
  ASSERT_OK(added.err);
  EXPECT_EQ(added.out, "Registered project \"Campaign\" (" + campaign + ")\n");
  Chdir(work_);
  // The same folder again, this time by a relative path from its parent. Made absolute it equals
  // the first entry, so the listing below must show Campaign once.
  ASSERT_OK(Run({"app", "add", "Campaign"}).err);
  const std::string other = tmp_.Mkdir("elsewhere/Keep");
  ASSERT_OK(Run({"app", "add", other}).err);

  Captured listed = Run({"app", "list"});
  ASSERT_OK(listed.err);
  EXPECT_EQ(listed.out, "  Campaign  " + campaign + "\n  Keep  " + other + "\n");

  Captured removed = Run({"app", "remove", campaign});
  ASSERT_OK(removed.err);
  EXPECT_EQ(removed.out, "Removed project at " + campaign + "\n");
  // A folder that is not registered is no error.
  ASSERT_OK(Run({"app", "remove", campaign}).err);
  EXPECT_EQ(Run({"app", "list"}).out, "  Keep  " + other + "\n");
}

TEST_F(AppCommandsTest, ErrorsNameTheFolderOrTheRegistry) {
  tmp_.Write("work/notes.md", "# a file\n");
  // One name does not exist and the other is a file; both must give the same message, with the
  // path made absolute.
  for (const std::string& arg : {std::string("missing-folder"), std::string("notes.md")}) {
    Captured r = Run({"app", "add", arg});
    const std::string want = filepath::Join(work_, arg) + " is not a valid directory";
    EXPECT_EQ(r.err.message(), want);
    // The handler's error is checked above; this is what the command layer prints for it, with the
    // usage after the message.
    EXPECT_TRUE(r.err_text.starts_with("Error: " + want + "\nUsage:\n")) << r.err_text;
  }

  // Neither failed add may have left an entry behind.
  EXPECT_EQ(Run({"app", "list"}).out,
            "No projects registered. Run `vq sync` in a project directory or `vq app add <path>`.\n");
  // A registry that is not valid JSON must fail both commands and not pass for an empty one.
  tmp_.Write("home/.vq/projects.json", "{broken");
  EXPECT_FALSE(Run({"app", "list"}).err.ok());
  Captured removed = Run({"app", "remove"});
  EXPECT_TRUE(removed.err.message().starts_with("failed to unregister project: ")) << removed.err.message();
}

TEST_F(AppCommandsTest, AppWhileAnotherTrayRunsSaysSoAndSucceeds) {
  testing::EnvGuard env;
  // Moves the runtime directory into the test's own folder, so that a tray already running for
  // this user does not decide the result.
  env.Set("XDG_RUNTIME_DIR", tmp_.Mkdir("runtime"));
  // The test holds the instance itself and so plays the other tray. The command has to return at
  // once; if it started a tray of its own, Run would not come back. The instance is given up only
  // after the command has ended.
  ASSERT_TRUE(platform::AcquireInstance());
  Captured r = Run({"app", "--no-sync"});
  platform::ReleaseInstance();
  EXPECT_OK(r.err);
  EXPECT_EQ(r.err_text, "Tomekeep is already running.\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vq::cli
