// vq app install and vq app uninstall on Linux, in a home of their own: the programs land in the
// XDG data folder, a new login shell finds vq, the tray program starts now and at login, and
// uninstall leaves the home exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/fs.h"
#include "platform/links.h"
#include "platform/path.h"
#include "program_runner.h"

namespace vq::e2e {
namespace {

// Every entry under `root`: folders as "dir", links as "-> target", files as their content.
std::map<std::string, std::string> HomeTree(const std::string& root) {
  auto& fs = platform::FileSystem::Default();
  std::map<std::string, std::string> tree;
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    auto entries = fs.ReadDir(dir);
    EXPECT_OK(entries);
    if (!entries.ok()) continue;
    for (const platform::DirEntry& e : *entries) {
      const std::string path = filepath::Join(dir, e.name);
      if (e.type == platform::FileType::kDirectory) {
        tree[path] = "dir";
        pending.push_back(path);
      } else if (e.type == platform::FileType::kSymlink) {
        tree[path] = "-> " + platform::ReadLink(path).value_or("?");
      } else {
        tree[path] = fs.ReadFile(path).value_or("?");
      }
    }
  }
  return tree;
}

// What a fresh account's ~/.profile does on Debian and most other systems: put ~/.local/bin on
// PATH when that folder exists.
constexpr char kProfile[] =
    "if [ -d \"$HOME/.local/bin\" ] ; then\n    PATH=\"$HOME/.local/bin:$PATH\"\nfi\n";

class InstallE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& fs = platform::FileSystem::Default();
    // The release as unpacked: the built vq, and beside it a stand-in tray program that only
    // says where it was started from (the real one would stay in the notification area).
    auto vq = fs.ReadFile(VqProgram());
    ASSERT_OK(vq);
    ASSERT_OK(fs.WriteFile(release_vq_, *vq, 0755));
    ASSERT_OK(fs.WriteFile(filepath::Join(release_, "tomekeep"),
                           "#!/bin/sh\necho \"$0\" > '" + tray_marker_ + "'\n", 0755));
    r_.tmp().Write("home/.profile", kProfile);
    r_.SetEnv("PATH", "/usr/bin:/bin");
    r_.SetEnv("XDG_DATA_HOME", filepath::Join(r_.home(), ".local/share"));
    r_.SetEnv("XDG_CONFIG_HOME", filepath::Join(r_.home(), ".config"));
  }

  std::string at(const std::string& rel) const { return filepath::Join(r_.home(), rel); }

  // Waits for the stand-in tray program to run and returns the path it was started as.
  std::string TrayStartedAs() {
    auto& fs = platform::FileSystem::Default();
    for (int i = 0; i < 100; ++i) {
      auto text = fs.ReadFile(tray_marker_);
      if (text.ok() && text->ends_with("\n")) return text->substr(0, text->size() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  ProgramRunner r_;
  std::string release_ = r_.tmp().Mkdir("release");
  std::string release_vq_ = filepath::Join(release_, "vq");
  std::string tray_marker_ = r_.tmp().Path("tray-started");
};

TEST_F(InstallE2eTest, InstallThenANewLoginFindsVqAndUninstallLeavesTheHomeAsItWas) {
  const auto before = HomeTree(r_.home());
  const std::string dir = at(".local/share/tomekeep/bin");

  ProgramRun install = r_.Run(release_vq_, {"app", "install"});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(install.out,
            "Installed to " + dir +
                "\n"
                "  vq\n"
                "  tomekeep\n"
                "  Added to your PATH — open a new terminal for `vq` to resolve\n"
                "  Tomekeep will start at login\n"
                "  ! " +
                at(".local/bin") +
                " is not on your PATH here — most systems add it at your next login; otherwise add "
                "it to PATH in your shell's profile\n"
                "\n"
                "Tomekeep is running — look for it in the notification area.\n");
  EXPECT_EQ(TrayStartedAs(), filepath::Join(dir, "tomekeep"));

  // A new login shell finds the installed vq, and it runs.
  ProgramRun found = r_.Run("/bin/bash", {"-lc", "command -v vq && vq --version"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with(at(".local/bin/vq") + "\n")) << found.out;
  ProgramRun direct = r_.Run(filepath::Join(dir, "vq"), {"--version"});
  EXPECT_EQ(found.out, at(".local/bin/vq") + "\n" + direct.out);

  auto& fs = platform::FileSystem::Default();
  std::string autostart = fs.ReadFile(at(".config/autostart/tomekeep.desktop")).value_or("");
  EXPECT_NE(autostart.find("\nExec=\"" + filepath::Join(dir, "tomekeep") + "\"\n"), std::string::npos)
      << autostart;
  EXPECT_TRUE(fs.ReadFile(at(".local/share/applications/tomekeep.desktop")).ok());

  // A second install finds everything in place.
  ProgramRun again = r_.Run(release_vq_, {"app", "install", "--no-autostart"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("\n  Already on your PATH\n"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("start at login"), std::string::npos) << again.out;

  ProgramRun uninstall = r_.Run(filepath::Join(dir, "vq"), {"app", "uninstall"});
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, "Tomekeep removed from login items.\nRemoved from your PATH.\n");
  EXPECT_EQ(HomeTree(r_.home()), before);
}

TEST_F(InstallE2eTest, WithoutAutostartNothingStartsAtLogin) {
  ProgramRun install = r_.Run(release_vq_, {"app", "install", "--no-autostart"});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(install.out.find("Tomekeep will start at login"), std::string::npos) << install.out;
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), at(".config/autostart/tomekeep.desktop")));
  ProgramRun uninstall = r_.Run(release_vq_, {"app", "uninstall"});
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.err;
}

TEST_F(InstallE2eTest, AVqOfTheUsersOwnIsLeftAloneAndTheInstallSaysWhy) {
  r_.tmp().Write("home/.local/bin/vq", "#!/bin/sh\necho mine\n");
  const auto before = HomeTree(r_.home());
  ProgramRun install = r_.Run(release_vq_, {"app", "install"});
  EXPECT_EQ(install.exit_code, 1);
  EXPECT_TRUE(install.err.starts_with("Error: cannot link " + at(".local/bin/vq") +
                                      ": it already exists and is not Tomekeep's link — remove it, or put " +
                                      at(".local/share/tomekeep/bin") + " on your PATH yourself\nUsage:\n"))
      << install.err;
  ProgramRun uninstall = r_.Run(release_vq_, {"app", "uninstall"});
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, "Tomekeep removed from login items.\n");
  EXPECT_EQ(HomeTree(r_.home()), before);
}

}  // namespace
}  // namespace vq::e2e
