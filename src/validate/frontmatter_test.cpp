/*
 * Runs the three frontmatter functions over tables of small documents: splitting the block from
 * the body, reading its `type` line, and blanking it out. The inputs are raw strings with explicit
 * line feeds, because the rules depend on exact bytes. A case's `name` is printed when a check
 * fails, so a new row needs a name that tells it apart.
 */
#include "validate/frontmatter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vq::validate {
namespace {

// The block opens with dashes and a line feed at byte 0 and closes at the next line feed followed
// by three dashes. With "---\na\n----\nx" the closing takes three of the four dashes, so the body
// starts with the fourth: "-\nx".
TEST(SplitFrontmatterTest, FindsTheBlockOnRawText) {
  struct Case {
    std::string name;
    std::string content;
    bool ok;
    std::string inner;
    std::string body;
  } cases[] = {
      {"plain", "---\ntype: npc\nname: Bree\n---\n# Bree\n", true, "type: npc\nname: Bree", "# Bree\n"},
      {"only one line feed is dropped", "---\ntype: npc\n---\n\nText", true, "type: npc", "\nText"},
      {"closing at the end", "---\ntype: npc\n---", true, "type: npc", ""},
      {"empty inner line", "---\n\n---\nx", true, "", "x"},
      {"closing is the first line feed and dashes", "---\na\n----\nx", true, "a", "-\nx"},
      {"no closing", "---\ntype: npc\n# Bree\n", false, "", "---\ntype: npc\n# Bree\n"},
      {"carriage return after the opening", "---\r\ntype: npc\r\n---\r\n", false, "",
       "---\r\ntype: npc\r\n---\r\n"},
      {"indented opening", " ---\ntype: npc\n---\n", false, "", " ---\ntype: npc\n---\n"},
      {"not at the start", "\n---\ntype: npc\n---\n", false, "", "\n---\ntype: npc\n---\n"},
      // The closing line feed must come after the opening one.
      {"delimiters only", "---\n---\n", false, "", "---\n---\n"},
      {"empty", "", false, "", ""},
  };
  for (const Case& c : cases) {
    Frontmatter fm = splitFrontmatter(c.content);
    // The fields are compared for failed splits too: `inner` must then be empty and `body` must be
    // the whole input, so a caller can go on with `body` either way.
    EXPECT_EQ(fm.ok, c.ok) << c.name;
    EXPECT_EQ(fm.inner, c.inner) << c.name;
    EXPECT_EQ(fm.body, c.body) << c.name;
  }
}

// Both readers run on the same input. They part only at a `type:` line without a value, where
// readTypeFrontmatter gives an empty string and contentType gives nothing.
TEST(ReadTypeFrontmatterTest, TakesTheFirstTypeKeyLine) {
  struct Case {
    std::string name;
    std::string content;
    std::optional<std::string> type;         // readTypeFrontmatter
    std::optional<std::string> contentType;  // contentType
  } cases[] = {
      {"plain", "---\ntype: npc\n---\n", "npc", "npc"},
      {"value trimmed", "---\ntype:   Npc  \n---\n", "Npc", "Npc"},
      {"first wins", "---\ntype: npc\ntype: spell\n---\n", "npc", "npc"},
      {"indented line counts", "---\nmeta:\n  type: spell\n---\n", "spell", "spell"},
      {"quotes kept", "---\ntype: \"npc\"\n---\n", "\"npc\"", "\"npc\""},
      {"space before colon", "---\ntype : npc\n---\n", "npc", "npc"},
      {"empty value", "---\ntype:\n---\n", "", std::nullopt},
      {"key case matters", "---\nType: npc\n---\n", std::nullopt, std::nullopt},
      {"longer key", "---\ntypes: npc\n---\n", std::nullopt, std::nullopt},
      {"not a key line", "---\n- type: npc\n---\n", std::nullopt, std::nullopt},
      {"carriage returns trimmed", "---\ntype: npc\r\n---\n", "npc", "npc"},
      {"invalid UTF-8 value", "---\ntype: np\xff\n---\n", "np\xff", "np\xff"},
      {"only in the body", "# Title\ntype: npc\n", std::nullopt, std::nullopt},
      {"no frontmatter with CRLF", "---\r\ntype: npc\r\n---\r\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // An optional holding "" is not equal to an empty optional, so this tells a missing key from
    // an empty value.
    EXPECT_EQ(readTypeFrontmatter(c.content), c.type) << c.name;
    EXPECT_EQ(contentType(c.content), c.contentType) << c.name;
  }
}

TEST(BlankFrontmatterTest, KeepsEveryLineInPlace) {
  struct Case {
    std::string name;
    std::string source;
    std::string want;
  } cases[] = {
      {"block of three lines", "---\ntype: npc\n---\n# Bree\n", "\n\n\n# Bree\n"},
      {"inner lines counted", "---\na: 1\nb: 2\n\n---\nx", "\n\n\n\n\nx"},
      // The body starts on the closing line and stays on it.
      {"no line feed after the closing", "---\na: 1\n---# Bree\n", "\n\n# Bree\n"},
      {"no frontmatter", "# Bree\n---\n", "# Bree\n---\n"},
  };
  for (const Case& c : cases) {
    std::string got = blankFrontmatter(c.source);
    EXPECT_EQ(got, c.want) << c.name;
    // Counted apart from `want`, so a row whose expected text itself loses a line fails as well.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), std::count(c.source.begin(), c.source.end(), '\n'))
        << c.name;
  }
}

}  // namespace
}  // namespace vq::validate
