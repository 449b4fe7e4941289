/*
 * Pins the exact text of findings and severity words. The table covers each optional part of the
 * form, alone or combined, and the second test covers the free function and the enum's numbers.
 */
#include "validate/diagnostic.h"

#include <gtest/gtest.h>

namespace vq::validate {
namespace {

TEST(DiagnosticTest, TextForm) {
  struct Case {
    std::string name;
    Diagnostic diagnostic;
    std::string want;
  } cases[] = {
      {"whole file",
       {"npcs/bree.md", 0, SeverityWarning, "Unrecognized type", "", false},
       "npcs/bree.md: warning: Unrecognized type"},
      {"with a line",
       {"scenes/cave.md", 12, SeverityError, "Link target not found: map.png", "", false},
       "scenes/cave.md:12: error: Link target not found: map.png"},
      {"negative line", {"a.md", -1, SeverityError, "m", "", false}, "a.md: error: m"},
      {"auto-fixable with a suggestion",
       {"a.md", 3, SeverityWarning, "Ambiguous wikilink [[Goblin]] matches 2 files", "Matching files: x, y.",
        true},
       "a.md:3: warning: Ambiguous wikilink [[Goblin]] matches 2 files (auto-fixable: run with --fix)\n"
       "  suggestion: Matching files: x, y."},
      {"suggestion only",
       {".vq/layouts", 0, SeverityError, "m", "s", false},
       ".vq/layouts: error: m\n  suggestion: s"},
      {"unknown severity", {"a.md", 1, static_cast<Severity>(7), "m", "", false}, "a.md:1: unknown: m"},
  };
  // Whole strings are compared, so the order of the parts counts too: the auto-fix note ends the
  // first line, before the suggestion's line break. The row with line -1 expects no number, as for
  // 0.
  for (const Case& c : cases) EXPECT_EQ(c.diagnostic.String(), c.want) << c.name;
}

TEST(DiagnosticTest, SeverityWords) {
  EXPECT_EQ(String(SeverityError), "error");
  EXPECT_EQ(String(SeverityWarning), "warning");
  // The enum has int as its fixed underlying type, so a value outside the enumerators is well
  // defined and reaches the fallback after the switch.
  EXPECT_EQ(String(static_cast<Severity>(-1)), "unknown");
  EXPECT_EQ(static_cast<int>(SeverityError), 0);
  EXPECT_EQ(static_cast<int>(SeverityWarning), 1);
}

}  // namespace
}  // namespace vq::validate
