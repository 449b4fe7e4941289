/*
 * Runs the real Linux desktop object against a temporary home, reached through HOME and the XDG
 * variables. Desktop::Default() is one shared object, which works across tests because it reads
 * the environment again on each call. The tests cover the vq link, the note about PATH and the two
 * desktop entries, and check the files on disk as well as the return values.
 */
#include "winsetup/desktop.h"

#include <gtest/gtest.h>

#include "platform/links.h"
#include "platform/path.h"
#include "testsupport/env_guard.h"
#include "testsupport/test_util.h"
#include "winsetup/install.h"

namespace vq::winsetup {
namespace {

// A Linux home of its own, with the XDG folders at their defaults.
struct Home {
  testing::TempDir tmp;
  testing::EnvGuard env;
  // Has to stay below tmp, because members are initialized in the order they are declared.
  std::string home = tmp.Mkdir("home");
  Desktop& desktop = Desktop::Default();
  platform::FileSystem& fs = platform::FileSystem::Default();

  // HOME is set and both XDG variables are unset, so a value from the machine running the test
  // cannot lead the writes outside the temporary home.
  explicit Home(const std::string& path_var = "/usr/bin:/bin") {
    env.Set("HOME", home);
    env.Set("XDG_DATA_HOME", std::nullopt);
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    env.Set("PATH", path_var);
  }
  std::string at(const std::string& rel) const { return filepath::Join(home, rel); }
};

TEST(PosixDesktopTest, FoldersFollowTheXdgVariables) {
  Home h;
  EXPECT_EQ(h.desktop.InstallDir(), h.at(".local/share/tomekeep/bin"));
  // The same object gives the new folder at once, which shows that the path is not cached.
  h.env.Set("XDG_DATA_HOME", h.at("data"));
  EXPECT_EQ(h.desktop.InstallDir(), h.at("data/tomekeep/bin"));
}

TEST(PosixDesktopTest, PathIsALinkInLocalBin) {
  Home h;
  const std::string dir = h.desktop.InstallDir();
  EXPECT_FALSE(h.desktop.OnPath(dir));
  // Nothing has been installed, so the link points to a file that does not exist. That is allowed:
  // only the text of the target is compared.
  auto added = h.desktop.AddToPath(dir);
  ASSERT_OK(added);
  EXPECT_TRUE(*added);
  EXPECT_EQ(platform::ReadLink(h.at(".local/bin/vq")).value_or(""), filepath::Join(dir, "vq"));
  EXPECT_TRUE(h.desktop.OnPath(dir));
  EXPECT_FALSE(*h.desktop.AddToPath(dir)) << "a second install changes nothing";
  EXPECT_FALSE(h.desktop.OnPath(h.at("elsewhere")));

  // False here means nothing was removed, and it is not an error. The next line makes sure the
  // link survived.
  EXPECT_FALSE(*h.desktop.RemoveFromPath(h.at("elsewhere"))) << "the link names another folder";
  EXPECT_TRUE(h.fs.Lstat(h.at(".local/bin/vq")).ok());
  EXPECT_TRUE(*h.desktop.RemoveFromPath(dir));
  EXPECT_FALSE(h.fs.Lstat(h.at(".local/bin/vq")).ok());
}

TEST(PosixDesktopTest, SomeoneElsesVqIsNeverReplacedOrRemoved) {
  Home h;
  testing::TempDir other;
  const std::string mine = other.Write("vq", "#!/bin/sh\n");
  // Both kinds reach the same refusal by different ways: a regular file cannot be read as a link,
  // and the user's link has another target.
  for (bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "a link of the user's" : "a program of the user's");
    ASSERT_OK(h.fs.MkdirAll(h.at(".local/bin"), 0755));
    if (as_link) {
      ASSERT_OK(platform::Symlink(mine, h.at(".local/bin/vq")));
    } else {
      ASSERT_OK(h.fs.WriteFile(h.at(".local/bin/vq"), "theirs", 0755));
    }
    const std::string dir = h.desktop.InstallDir();
    auto added = h.desktop.AddToPath(dir);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().message(),
              "cannot link " + h.at(".local/bin/vq") +
                  ": it already exists and is not Tomekeep's link — remove it, or put " + dir +
                  " on your PATH yourself");
    // Adding fails with an error, but removing just reports false, so an uninstall can go on past
    // a vq that is not ours.
    EXPECT_FALSE(*h.desktop.RemoveFromPath(dir));
    EXPECT_TRUE(h.fs.Lstat(h.at(".local/bin/vq")).ok());
    // Clears the name, so the second round can put its link there.
    ASSERT_OK(h.fs.Remove(h.at(".local/bin/vq")));
  }
}

// The third case ends in a slash and still counts as listed, since entries are cleaned before they
// are compared.
TEST(PosixDesktopTest, NoteWhenLocalBinIsNotOnThisPath) {
  struct Case {
    std::string path_var;
    bool note;
  } cases[] = {
      {"/usr/bin:/bin", true},
      {"", true},
      {"/usr/bin:HOME/.local/bin/", false},
      {"HOME/.local/bin", false},
  };
  for (const auto& c : cases) {
    Home h;
    std::string path_var = c.path_var;
    // The temporary home is known only at run time, so the word HOME in a case stands for it and
    // is replaced here.
    if (auto at = path_var.find("HOME"); at != std::string::npos) path_var.replace(at, 4, h.home);
    h.env.Set("PATH", path_var);
    std::optional<std::string> note = h.desktop.PathNote();
    EXPECT_EQ(note.has_value(), c.note) << path_var;
    if (note) {
      EXPECT_EQ(*note,
                h.at(".local/bin") +
                    " is not on your PATH here — most systems add it at your next login; otherwise add it "
                    "to PATH in your shell's profile");
    }
  }
}

TEST(PosixDesktopTest, AutostartAndMenuEntriesNameTheInstalledProgram) {
  Home h;
  // Only the config folder is moved, so the autostart entry lands in conf while the menu entry and
  // icon stay under .local/share.
  h.env.Set("XDG_CONFIG_HOME", h.at("conf"));
  EXPECT_FALSE(h.desktop.AutostartEnabled());
  ASSERT_OK(h.desktop.SetAutostart(true));
  EXPECT_TRUE(h.desktop.AutostartEnabled());
  const std::string program = filepath::Join(h.desktop.InstallDir(), "tomekeep");
  std::string autostart = h.fs.ReadFile(h.at("conf/autostart/tomekeep.desktop")).value_or("");
  // The line breaks on both sides make this match a whole line, so extra arguments after the
  // program would fail it.
  EXPECT_NE(autostart.find("\nExec=\"" + program + "\"\n"), std::string::npos) << autostart;

  ASSERT_OK(h.desktop.SetMenuEntry(true));
  std::string menu = h.fs.ReadFile(h.at(".local/share/applications/tomekeep.desktop")).value_or("");
  EXPECT_NE(menu.find("\nIcon=" + h.at(".local/share/tomekeep/tomekeep.svg") + "\n"), std::string::npos)
      << menu;
  // Guards the choice of the first embedded icon file: it has to be the SVG.
  EXPECT_TRUE(h.fs.ReadFile(h.at(".local/share/tomekeep/tomekeep.svg")).value_or("").starts_with("<svg"));

  ASSERT_OK(h.desktop.SetAutostart(false));
  ASSERT_OK(h.desktop.SetAutostart(false)) << "removing a missing entry is no error";
  EXPECT_FALSE(h.desktop.AutostartEnabled());
  ASSERT_OK(h.desktop.SetMenuEntry(false));
  // Comes after both entries are switched off, since only empty folders are removed. By now the
  // record lists conf and conf/autostart, then .local, .local/share and the tomekeep folder made
  // for the record itself, and last the applications folder.
  h.desktop.RemoveMadeFolders();
  auto left = h.fs.ReadDir(h.home);
  ASSERT_OK(left);
  EXPECT_TRUE(left->empty()) << "every folder made for the entries is gone";
}

}  // namespace
}  // namespace vq::winsetup
