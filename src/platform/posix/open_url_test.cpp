/*
 * Checks OpenURL end to end with a shell script as the browser. The script records its arguments
 * in a file, and since OpenURL does not wait for what it starts, the test polls for that file.
 */
#include "platform/open_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "testsupport/env_guard.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

// Waits up to five seconds for a detached child to write `path`.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    auto data = FileSystem::Default().ReadFile(path);
    // The script ends its output with a newline and renames it into place, so a match is the
    // complete output.
    if (data.ok() && data->ends_with("\n")) return *data;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A stand-in browser: writes its arguments, one per line, to <dir>/<name>.out.
std::string FakeBrowser(const vq::testing::TempDir& dir, const std::string& name) {
  std::string script = dir.Write(name,
                                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0.tmp\"\n"
                                 "echo >> \"$0.tmp\"; mv \"$0.tmp\" \"$0.out\"\n");
  EXPECT_OK(FileSystem::Default().Chmod(script, 0755));
  return script;
}

TEST(PosixOpenURLTest, StartsTheFirstBrowserCommandThatExists) {
  vq::testing::TempDir dir;
  const std::string browser = FakeBrowser(dir, "browser");
  // The shell syntax in the URL must arrive as plain text in a single argument.
  const std::string url = "http://app.localhost:1/cli-auth?port=2&x=$(touch pwned)";
  vq::testing::EnvGuard env;
  // The missing first command must be passed over, and the second one's own option must come
  // before the URL.
  env.Set("BROWSER", dir.Path("missing") + ":" + browser + " --new-tab");
  ASSERT_OK(OpenURL(url));
  EXPECT_EQ(WaitForFile(browser + ".out"), "--new-tab|" + url + "|\n");
  EXPECT_FALSE(FileSystem::Default().Stat(dir.Path("pwned")).ok());
}

TEST(PosixOpenURLTest, FailsWhenNoHandlerStarts) {
  vq::testing::TempDir dir;
  vq::testing::EnvGuard env;
  struct Case {
    std::optional<std::string> browser;
    std::optional<std::string> path;  // PATH, so that xdg-open is not found
  };
  // The first case exhausts BROWSER; the other two fall back to xdg-open, searched for in an empty
  // folder.
  const Case cases[] = {
      {dir.Path("missing-a") + ":" + dir.Path("missing-b"), std::nullopt},
      {std::nullopt, dir.path()},
      {"", dir.path()},
  };
  for (const Case& c : cases) {
    env.Set("BROWSER", c.browser);
    if (c.path) env.Set("PATH", c.path);
    Error err = OpenURL("http://app.localhost:1/");
    EXPECT_FALSE(err.ok()) << c.browser.value_or("(unset)");
    EXPECT_TRUE(err.message().starts_with("open http://app.localhost:1/: ")) << err.message();
  }
}

}  // namespace
}  // namespace vq::platform
