/*
 * Checks the PATH edits with tables of raw text and expected result. The cases pair loose
 * comparison with exact preservation: an entry is found however it is spelled, and what stays
 * keeps its bytes. The last test chains adding and removing, as an install followed by an
 * uninstall would.
 */
#include "winsetup/path_entries.h"

#include <gtest/gtest.h>

namespace vq::winsetup {
namespace {

// The capitals matter: the cases below that spell this folder in lower case match only because the
// comparison ignores case.
constexpr char kDir[] = R"(C:\Users\me\AppData\Local\Programs\Tomekeep)";

TEST(NormalizeEntryTest, IgnoresWhatWindowsIgnores) {
  struct Case {
    std::string_view entry, want;
  } cases[] = {
      {R"(C:\Tools)", R"(c:\tools)"},
      {R"(  "C:\Tools\"  )", R"(c:\tools)"},
      {R"(" C:\Tools ")", R"(c:\tools)"},
      {"c:/tools/", R"(c:\tools)"},
      {R"(C:\Tools\\/)", R"(c:\tools)"},
      {R"(C:\)", R"(c:\)"},  // a drive root keeps its separator
      {"C:/", R"(c:\)"},
      {R"(")", R"(")"},  // a lone quote is not a quoted entry
      {R"(%USERPROFILE%\Bin\)", R"(%userprofile%\bin)"},
      {R"(D:\Ünïcode\)", R"(d:\ünïcode)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeEntry(c.entry), c.want) << c.entry;
  EXPECT_TRUE(sameDir(R"(C:\Tools\)", "c:/tools"));
  // A shared beginning is not enough; the whole normalized text has to be equal.
  EXPECT_FALSE(sameDir(R"(C:\Tools)", R"(C:\Tools2)"));
}

// A trailing ";" is used as the separator instead of getting a second one, while an empty piece in
// the middle stays. When the folder is already listed, the text comes back in the user's own
// spelling, quotes and slashes included.
TEST(PathEntriesTest, EnsureAppendsOnlyWhenMissing) {
  struct Case {
    const char* what;
    std::string raw, want;
    bool changed;
  } cases[] = {
      {"empty", "", kDir, true},
      {"white space only", "  ", kDir, true},
      {"one entry", R"(C:\Tools)", std::string(R"(C:\Tools;)") + kDir, true},
      {"trailing separator", R"(C:\Tools;)", std::string(R"(C:\Tools;)") + kDir, true},
      {"quoted with trailing backslash, other case",
       R"(C:\Tools;"C:\Users\me\AppData\Local\Programs\Tomekeep\")",
       R"(C:\Tools;"C:\Users\me\AppData\Local\Programs\Tomekeep\")", false},
      {"forward slashes", "c:/users/ME/appdata/local/programs/tomekeep/;%SystemRoot%",
       "c:/users/ME/appdata/local/programs/tomekeep/;%SystemRoot%", false},
      {"unexpanded references stay as they are", R"(%USERPROFILE%\bin;;%SystemRoot%)",
       std::string(R"(%USERPROFILE%\bin;;%SystemRoot%;)") + kDir, true},
  };
  for (const auto& c : cases) {
    auto [got, changed] = EnsurePathEntry(c.raw, kDir);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    // Holds for the unchanged cases too, where the folder was listed under another spelling.
    EXPECT_TRUE(HasPathEntry(got, kDir)) << c.what;
    // A second install finds the folder and adds no duplicate.
    auto [again, changed_again] = EnsurePathEntry(got, kDir);
    EXPECT_EQ(again, got) << c.what;
    EXPECT_FALSE(changed_again) << c.what;
  }
}

// In the second case the pieces are " C:\Tools ", the folder, an empty one, the folder again and
// "%X%\". Dropping both copies leaves three pieces joined by two separators, which gives the ";;"
// in the expected text.
TEST(PathEntriesTest, RemoveDropsEveryCopyAndKeepsOthersByteForByte) {
  struct Case {
    const char* what;
    std::string raw, want;
    bool changed;
  } cases[] = {
      {"alone", kDir, "", true},
      {"twice, spelled differently, around an empty piece",
       std::string(R"( C:\Tools ;)") + kDir + R"(;;"c:\users\me\appdata\local\programs\tomekeep\";%X%\)",
       R"( C:\Tools ;;%X%\)", true},
      {"last, after a separator", std::string(R"(C:\A;)") + kDir + ";", R"(C:\A;)", true},
      {"absent", R"(C:\A;;C:\B\)", R"(C:\A;;C:\B\)", false},
      {"a longer folder that starts the same is another folder", std::string(kDir) + "2",
       std::string(kDir) + "2", false},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    auto [got, changed] = RemovePathEntry(c.raw, kDir);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    // Looks for copies left under any spelling, which the flag alone would not show.
    EXPECT_FALSE(HasPathEntry(got, kDir)) << c.what;
  }
}

// The empty text covers the path where the folder becomes the whole PATH, and removing it has to
// leave nothing, not even a separator.
TEST(PathEntriesTest, InstallThenUninstallGivesBackTheOriginalText) {
  for (std::string raw :
       {std::string(R"(C:\Windows;"C:\Program Files\Git\cmd";%USERPROFILE%\bin\)"), std::string("")}) {
    auto [installed, added] = EnsurePathEntry(raw, kDir);
    ASSERT_TRUE(added) << raw;
    auto [removed, dropped] = RemovePathEntry(installed, kDir);
    ASSERT_TRUE(dropped) << raw;
    EXPECT_EQ(removed, raw);
  }
}

}  // namespace
}  // namespace vq::winsetup
