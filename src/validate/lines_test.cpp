#include "validate/lines.h"

#include <gtest/gtest.h>

namespace vq::validate {
namespace {

TEST(LineTableTest, OffsetsAndLines) {
  struct Case {
    std::string source;
    std::vector<std::size_t> offsets;
  } cases[] = {
      {"", {0}},           {"a", {0}},    {"a\n", {0, 2}},  // a final line feed opens a last, empty line
      {"a\r\nb", {0, 3}},  {"a\rb", {0}},                   // carriage returns are ordinary characters
      {"\n\n", {0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(buildLineOffsets(c.source), c.offsets) << c.source;

  std::vector<std::size_t> offsets = buildLineOffsets("ab\ncd\n");
  EXPECT_EQ(offsetToLine(offsets, 0), 1);
  EXPECT_EQ(offsetToLine(offsets, 2), 1);  // the line feed belongs to its line
  EXPECT_EQ(offsetToLine(offsets, 3), 2);
  EXPECT_EQ(offsetToLine(offsets, 6), 3);
}

TEST(LineTableTest, ExtractLines) {
  const std::string source = "one\n  two \nthree\r\nfour";
  const std::vector<std::size_t> offsets = buildLineOffsets(source);
  struct Case {
    int start, end;
    std::string want;
  } cases[] = {
      {1, 2, "one"},
      {2, 3, "two"},
      {2, 4, "two \nthree"},
      {3, 99, "three\r\nfour"},  // past the last line: to the end of the source
      {4, 5, "four"},
      {2, 2, ""},
      {3, 1, ""},
      {0, 3, ""},
      {5, 9, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extractLines(source, offsets, c.start, c.end), c.want) << c.start << "-" << c.end;
  EXPECT_EQ(lineText(source, offsets, 3), "three");
  EXPECT_EQ(lineText(source, offsets, 5), "");
}

TEST(FenceMapTest, BackticksToggle) {
  const std::string source =
      "a\n"         // 1
      "```\n"       // 2: opens, itself outside
      "b\n"         // 3
      "~~~\n"       // 4: tildes are no fence
      "  ````js\n"  // 5: closes (trimmed, three backticks or more)
      "c `x`\n"     // 6
      "```\n"       // 7
      "d\n";        // 8: unclosed to the end
  std::vector<std::size_t> offsets = buildLineOffsets(source);
  FenceMap fences = buildFenceMap(lineTexts(source, offsets));
  std::vector<bool> got;
  for (int line = 0; line <= 10; ++line) got.push_back(fences.inside(line));
  EXPECT_EQ(got,
            (std::vector<bool>{false, false, false, true, true, false, false, false, true, true, false}));
}

TEST(StripBlockquotePrefixTest, DropsOneMarkerAndOneSpace) {
  struct Case {
    std::string line;
    std::string want;
  } cases[] = {
      {"> **Secret Door**", "**Secret Door**"},
      {">**Secret Door**", "**Secret Door**"},
      {">   padded  ", "padded"},
      {">> nested", "> nested"},
      {">", ""},
      {"plain", "plain"},
      {" > indented", " > indented"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripBlockquotePrefix(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace vq::validate
