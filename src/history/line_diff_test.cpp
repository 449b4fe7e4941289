/*
 * Checks the line diff at two levels: exact printed output for small pairs, and properties of the
 * script for random ones. Random pairs run through both algorithms, and the results must rebuild
 * the inputs, have equal numbers of changes and, on the linear path, put removals before
 * additions. A last test sends a generated 20,000-line pair through the default limit.
 */
#include "history/line_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace vq::history {
namespace {

// Numbered lines "l1".."ln", each ending in a line feed, with some lines replaced.
std::string Numbered(int n, const std::map<int, std::string>& replaced = {}) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    auto it = replaced.find(i);
    text += (it != replaced.end() ? it->second : "l" + std::to_string(i)) + "\n";
  }
  // The final line feed makes splitLines return n + 1 lines, the last one empty, which is why
  // expected output can end in a blank context line.
  return text;
}

TEST(FormatDiffTest, PlainOutputOfSmallPairs) {
  // Line text starts after four characters, and "    \n" is the empty last line shown as context.
  // "a\n" against "a" is two lines against one, so what is removed is an empty line.
  const struct {
    const char* name;
    std::string oldText, newText, want;
  } cases[] = {
      {"no change", "# A\nx\n", "# A\nx\n", "  (no changes)\n"},
      {"empty texts", "", "", "  (no changes)\n"},
      {"one line replaced", "a", "b", "  - a\n  + b\n"},
      {"first line", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "  - a\n  + A\n    b\n    c\n"},
      {"last line", "a\nb\nc\n", "a\nb\nC\n", "  - c\n  + C\n    \n"},
      {"under a heading; earlier unchanged lines not shown", "# Title\nx\ny", "# Title\nx\nz",
       "\n  # Title\n  - y\n  + z\n"},
      {"a changed heading is introduced by the old one", "## Spells\nfoo\n", "## Magic\nfoo\n",
       "\n  ## Spells\n  - ## Spells\n  + ## Magic\n    foo\n    \n"},
      {"changes under two headings", "# One\na\nb\nc\nd\n## Two\n  ### Deep  \ne\nf\n",
       "# One\na\nB\nc\nd\n## Two\n  ### Deep  \ne\nF\n",
       "\n  # One\n  - b\n  + B\n    c\n    d\n\n  ### Deep\n  - f\n  + F\n    \n"},
      {"an added heading never introduces a hunk", "a\nb\n", "a\n# New\nb\n", "  + # New\n    b\n    \n"},
      {"no headings", "x\ny\n", "x\nz\n", "  - y\n  + z\n    \n"},
      {"lost final line feed", "a\n", "a", "  - \n"},
      {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", "  - a\r\n  - b\r\n  + a\n  + b\n    \n"},
      {"two unchanged lines between changes keep one hunk", Numbered(10), Numbered(10, {{5, "X"}, {8, "Y"}}),
       "  - l5\n  + X\n    l6\n    l7\n  - l8\n  + Y\n    l9\n    l10\n"},
      {"three unchanged lines split it", Numbered(10), Numbered(10, {{5, "X"}, {9, "Y"}}),
       "  - l5\n  + X\n    l6\n    l7\n  - l9\n  + Y\n    l10\n    \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDiffIn(c.oldText, c.newText, DiffColour::kPlain), c.want) << c.name;
  }
}

TEST(FormatDiffTest, ColourCodesWrapEachLine) {
  // Codes open after the two-space indent and reset before the line feed, and the blank context
  // line gets them too.
  EXPECT_EQ(formatDiffIn("# T\nx\ny\n", "# T\nx\nz\n", DiffColour::kAnsi),
            "\n  \x1b[36m# T\x1b[0m\n  \x1b[31m- y\x1b[0m\n  \x1b[32m+ z\x1b[0m\n  \x1b[2m  \x1b[0m\n");
  // Output that is not a terminal (as here, under the test runner) never gets colour.
  EXPECT_EQ(FormatDiff("a", "b", false), "  - a\n  + b\n");
}

// Rebuilds both texts from a script: unchanged and removed lines give the old one, unchanged
// and added lines the new one.
void ExpectScriptRebuilds(const std::vector<diffLine>& script, const std::vector<std::string_view>& a,
                          const std::vector<std::string_view>& b) {
  // Compares whole vectors, so a lost, doubled or reordered line fails as well as a wrong one.
  std::vector<std::string_view> oldBack, newBack;
  for (const diffLine& l : script) {
    if (l.op != '+') oldBack.push_back(l.text);
    if (l.op != '-') newBack.push_back(l.text);
  }
  EXPECT_EQ(oldBack, a);
  EXPECT_EQ(newBack, b);
}

std::size_t Changes(const std::vector<diffLine>& script) {
  return static_cast<std::size_t>(
      std::count_if(script.begin(), script.end(), [](const diffLine& l) { return l.op != ' '; }));
}

// The linear-space comparison finds scripts as short as the table's, valid, with removals
// before additions in every stretch of changes.
TEST(DiffLinesTest, LinearComparisonIsAsShortAsTheTable) {
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a", "b", "c", "# h", ""};
  for (int round = 0; round < 300; ++round) {
    // Up to 39 lines drawn from five values repeat often, which gives many possible matches; a
    // length of 0 is allowed too.
    std::vector<std::string> aText(rng() % 40), bText(rng() % 40);
    for (auto& l : aText) l = alphabet[rng() % alphabet.size()];
    for (auto& l : bText) l = alphabet[rng() % alphabet.size()];
    const std::vector<std::string_view> a(aText.begin(), aText.end()), b(bText.begin(), bText.end());
    // A limit of 0 forces the linear search; at most 40 x 40 cells keeps the other call on the
    // table.
    const std::vector<diffLine> table = diffLines(a, b), linear = diffLines(a, b, 0);
    ExpectScriptRebuilds(table, a, b);
    ExpectScriptRebuilds(linear, a, b);
    // Only the number of changes is compared, since a pair can have several equally short scripts.
    ASSERT_EQ(Changes(linear), Changes(table)) << "round " << round;
    for (std::size_t i = 1; i < linear.size(); ++i) {
      ASSERT_FALSE(linear[i - 1].op == '+' && linear[i].op == '-') << "round " << round << " line " << i;
    }
  }
}

TEST(DiffLinesTest, LargeDocumentsTakeTheLinearPathWithTheSameHunks) {
  std::map<int, std::string> changed;
  for (int line = 100; line <= 20000; line += 100) changed[line] = "changed " + std::to_string(line);
  const std::string oldText = Numbered(20000), newText = Numbered(20000, changed);
  const std::string diff = formatDiffIn(oldText, newText, DiffColour::kPlain);
  EXPECT_TRUE(diff.starts_with("  - l100\n  + changed 100\n    l101\n    l102\n  - l200\n"))
      << diff.substr(0, 80);
  EXPECT_NE(diff.find("  - l20000\n  + changed 20000\n    \n"), std::string::npos);
  // 200 hunks of a removal, an addition and two context lines; with no headings there are no blank
  // lines between them.
  EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 200 * 4 - 1);  // the last hunk has one line after it
}

}  // namespace
}  // namespace vq::history
