/*
 * Compares the launch texts with exact strings, because the quotes and escapes in them decide how
 * Windows or a Linux desktop reads the command. The functions are pure, so each case is an input
 * and its expected text, with no set-up and no files.
 */
#include "winsetup/launch_entries.h"

#include <gtest/gtest.h>

namespace vq::winsetup {
namespace {

TEST(RunKeyCommandTest, QuotesThePathWithBackslashes) {
  // Without the quotes, the space in "Ann Lee" could end the program's name too early.
  EXPECT_EQ(runKeyCommand(R"(C:\Users\Ann Lee\AppData\Local\Programs\Tomekeep\Tomekeep.exe)"),
            R"("C:\Users\Ann Lee\AppData\Local\Programs\Tomekeep\Tomekeep.exe")");
  EXPECT_EQ(runKeyCommand("C:/Users/me/Tomekeep.exe"), R"("C:\Users\me\Tomekeep.exe")");
}

// Two layers of escaping add up here: "$" becomes \$ inside the quoted argument and then \\$ as a
// string value, so one backslash in a path ends up as four. "%" is only doubled, and a line break
// passes the first layer unchanged and is turned into a backslash and "n" by the second.
TEST(DesktopExecTest, OnePathArgumentWhateverItHolds) {
  struct Case {
    std::string_view path, want;
  } cases[] = {
      {"/home/ann/.local/share/tomekeep/bin/tomekeep", R"("/home/ann/.local/share/tomekeep/bin/tomekeep")"},
      {"/home/ann lee/bin/tomekeep", R"("/home/ann lee/bin/tomekeep")"},
      // A field code, shell characters and a quote stay part of the one argument.
      {"/h/100%/t", R"("/h/100%%/t")"},
      {"/h/$HOME`x`/t", R"("/h/\\$HOME\\`x\\`/t")"},
      {R"(/h/a"b\c/t)", R"("/h/a\\"b\\\\c/t")"},
      // A line break cannot start a new key.
      {"/h/a\nExec=evil", R"("/h/a\nExec=evil")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExec(c.path), c.want) << c.path;
}

TEST(DesktopEntryTest, AutostartAndMenuEntries) {
  EXPECT_EQ(desktopEntry(DesktopEntryKind::kAutostart, "/home/ann/.local/share/tomekeep/bin/tomekeep",
                         "/home/ann/.local/share/tomekeep/tomekeep.svg"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tomekeep\n"
            "Comment=Keeps your Tomekeep projects in sync\n"
            "Exec=\"/home/ann/.local/share/tomekeep/bin/tomekeep\"\n"
            "Icon=/home/ann/.local/share/tomekeep/tomekeep.svg\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The icon is a string value without quotes. If its line break came through as it is, "[x]"
  // would stand on a line of its own and read as a group header.
  std::string menu = desktopEntry(DesktopEntryKind::kMenu, "/p/tomekeep", "/p/icon\n[x]");
  EXPECT_TRUE(menu.ends_with("Icon=/p/icon\\n[x]\nTerminal=false\nCategories=Utility;\n")) << menu;
}

}  // namespace
}  // namespace vq::winsetup
