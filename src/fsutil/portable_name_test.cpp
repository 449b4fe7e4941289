/*
 * Tables of names and expected results for each function, all compared as exact strings. Many rows
 * sit on a boundary between two rules, so a change to the order of checks or trims shows up as a
 * single failing row, named by its input.
 */
#include "fsutil/portable_name.h"

#include <gtest/gtest.h>

namespace vq::fsutil {
namespace {

// The third row holds the characters shuffled and ":" twice; the result follows the order of
// kReservedChars, not that of the name.
TEST(ReservedCharsInTest, ReportsEachOnceInFixedOrder) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"plain name.md", ""}, {"a:b?.md", ":?"}, {"*?|\"::<>\\x", "<>:\"|?*\\"},  // reordered and deduplicated
      {"what??", "?"},       {"a/b#c", ""},  // "/" and "#" are not in the set
  };
  for (const auto& c : cases) EXPECT_EQ(ReservedCharsIn(c.name), c.want) << c.name;
}

TEST(ControlCharsInTest, ListsDistinctControlsInOrderOfFirstOccurrence) {
  // The NUL row passes its length of 3 explicitly, since a string built from the bare literal
  // would end at the zero byte and hold only "x".
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"clean", ""},          {"a\tb\x01\tc", "U+0009, U+0001"}, {std::string("x\0y", 3), "U+0000"},
      {"del\x7f", "U+007F"},  {"\x1f\x1f\x1f", "U+001F"},        {"caf\xC3\xA9", ""},
      {"\xC2\x85", ""},        // U+0085 is a C1 control, not below U+0020
      {"\xff\x01", "U+0001"},  // an undecodable byte is skipped, the control after it is not
  };
  for (const auto& c : cases) EXPECT_EQ(ControlCharsIn(c.name), c.want) << c.name;
}

// "LPT10" is refused because the whole part before the dot or colon must match, not just its first
// four characters; "console.md" fails for the same reason. In ".nul" that part is empty.
TEST(ReservedDeviceNameTest, MatchesStemBeforeDotOrColon) {
  struct Case {
    std::string name;
    std::optional<std::string> want;
  } cases[] = {
      {"NUL", "NUL"},
      {"nul.md", "nul"},
      {"com1 .txt", "com1 "},  // trailing spaces ignored for the test, kept in the stem
      {"Lpt9:stream", "Lpt9"},
      {"conout$", "conout$"},
      {"CONIN$.log", "CONIN$"},
      {"aux.tar.gz", "aux"},
      {"COM0.md", std::nullopt},
      {"LPT10", std::nullopt},
      {"console.md", std::nullopt},
      {" nul", std::nullopt},  // leading spaces count
      {"", std::nullopt},
      {".nul", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReservedDeviceName(c.name), c.want) << c.name;
}

// Dots and spaces are stripped in any mix, so "notes . . " loses all five trailing characters.
// Names made only of them come out empty yet unchanged, which keeps "." and ".." from being
// reported as badly ended.
TEST(TrimmedForWindowsTest, StripsTrailingDotsAndSpaces) {
  struct Case {
    std::string name;
    std::string trimmed;
    bool changed;
  } cases[] = {
      {"notes.", "notes", true},
      {"notes . . ", "notes", true},
      {"notes", "notes", false},
      {".", "", false},
      {"..", "", false},
      {" ", "", false},
      {".hidden", ".hidden", false},
  };
  for (const auto& c : cases) {
    TrimmedName got = TrimmedForWindows(c.name);
    EXPECT_EQ(got.name, c.trimmed) << c.name;
    EXPECT_EQ(got.changed, c.changed) << c.name;
  }
}

// Several rows break two rules to fix which one is reported. "tab\there." has a control character
// and a final dot, and the control character wins; "NUL " has a device stem, but its final space
// is found first.
TEST(UnrepresentableOnWindowsTest, GivesFirstReasonInOrder) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"dragon.md", ""},
      {"a:b?.md", R"(contains ":", "?")"},
      {"back\\slash", R"(contains "\\")"},
      {"quote\".", R"(contains "\"")"},  // characters win over the trailing dot
      {"tab\there.", "contains control character(s) U+0009"},
      {"notes.", "ends in a dot or space"},
      {"notes ", "ends in a dot or space"},
      {"nul.md", ""},  // only a whole name is a device here
      {"NUL", R"(is the reserved device name "NUL")"},
      {"Com7", R"(is the reserved device name "Com7")"},
      {"NUL ", "ends in a dot or space"},
      {"..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnrepresentableOnWindows(c.name), c.want) << c.name;
}

// In "Secret: Plans?" the colon and the space after it form one run and give one space, while the
// final "?" leaves nothing behind. "trail. . " needs dots and spaces trimmed together, as trimming
// each kind once would leave some.
TEST(SafeNameTest, ReplacesCollapsesAndTrims) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"Secret: Plans?", "Secret Plans"},
      {"a/b\\c#d", "a b c d"},
      {"  many\t\n spaces  ", "many spaces"},
      {"ctl\x01\x02x", "ctl x"},
      {"...dots...", "dots"},
      {"trail. . ", "trail"},
      {"caf\xC3\xA9\xE3\x80\x80x", "caf\xC3\xA9 x"},  // ideographic space is white space
      {"???", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.name), c.want) << c.name;
}

TEST(SafeFileNameTest, KeepsExtensionAndSidecarSuffix) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"..Secret: Plans?.md ", "Secret Plans.md"},
      {"???", "untitled"},
      {"???.png", "untitled.png"},
      {"dragon.METADATA.md", "dragon.METADATA.md"},
      {"map.?*", "map"},  // nothing of the extension survives
      {"notes.", "notes"},
      {".gitignore", "gitignore"},
      {"a.b.c", "a.b.c"},
      {"x\xC2\xA0", "x"},  // trailing no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.name), c.want) << c.name;
}

// Stem and suffix always join up to the input again, in its own case: "Dragon.MetaData.png"
// matches the sidecar marker under case folding but keeps its spelling.
TEST(SplitPackageNameTest, SplitsAtLastDotOrSidecar) {
  struct Case {
    std::string name;
    std::string stem;
    std::string suffix;
  } cases[] = {
      {"dragon.md", "dragon", ".md"},
      {"dragon.metadata.md", "dragon", ".metadata.md"},
      {"Dragon.MetaData.png", "Dragon", ".MetaData.png"},
      {".metadata.md", ".metadata", ".md"},  // nothing precedes the sidecar marker
      {"x.metadata.md", "x", ".metadata.md"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"noext", "noext", ""},
      {".hidden", ".hidden", ""},
      {"trailing.", "trailing.", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto [stem, suffix] = splitPackageName(c.name);
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(suffix, c.suffix) << c.name;
  }
}

}  // namespace
}  // namespace vq::fsutil
