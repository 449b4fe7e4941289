/*
 * Pins down what Parse finds in small documents, along with wikilinkTargetToFilename and
 * isImageSidecar. Most tests compare whole vectors of results through the types' operator==, so a
 * missing, extra or reordered entry fails as well as a wrong one. Where section bodies do not
 * matter, outline reduces the headings to tuples first. The PrintTo overloads stand in the types'
 * own namespace, outside the unnamed one, because GoogleTest finds them by argument-dependent
 * lookup.
 */
#include "validate/document.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "validate/frontmatter.h"

namespace vq::validate {

// Readable failures.
void PrintTo(const Heading& h, std::ostream* os) {
  *os << "{" << h.Level << ", \"" << h.Text << "\", " << h.Line << ", style " << int{h.Style} << ", body \""
      << h.Body << "\"}";
}
void PrintTo(const ItalicLine& i, std::ostream* os) {
  *os << "{\"" << i.Text << "\", " << i.Line << ", " << i.IsFirstAfterH1 << "}";
}
void PrintTo(const Link& l, std::ostream* os) {
  *os << "{\"" << l.Text << "\", \"" << l.Dest << "\", " << l.Line << "}";
}
void PrintTo(const Image& i, std::ostream* os) {
  *os << "{\"" << i.Alt << "\", \"" << i.Dest << "\", " << i.Line << "}";
}
// Prints the fields in the order the expected lists below give them, so the two sides of a failure
// can be read against each other. IsEmbed appears as 0 or 1.
void PrintTo(const Wikilink& w, std::ostream* os) {
  *os << "{\"" << w.Target << "\", \"" << w.Display << "\", \"" << w.Anchor << "\", " << w.IsEmbed << ", "
      << w.Line << ", \"" << w.Raw << "\"}";
}

namespace {

// A heading without its body, for the tests about which headings a document has.
using Outline = std::tuple<int, std::string, int, HeadingStyle>;

// Keeps the order of doc.Headings, so comparing outlines also checks the sorting by line.
std::vector<Outline> outline(const Document& doc) {
  std::vector<Outline> out;
  for (const Heading& h : doc.Headings) out.emplace_back(h.Level, h.Text, h.Line, h.Style);
  return out;
}

// Short names that keep each expected heading in the tables on one line.
constexpr HeadingStyle M = HeadingStyleMarkdown;
constexpr HeadingStyle B = HeadingStyleBold;
constexpr HeadingStyle C = HeadingStyleCallout;

TEST(ParseTest, FrontmatterLinesKeepTheirNumbersAndYieldNothing) {
  Document doc = Parse("---\ntype: npc\n**Secret**\n[[Hidden]]\n---\n# Bree\n*A halfling.*\n");
  EXPECT_EQ(doc.Headings, (std::vector<Heading>{{1, "Bree", 6, M, "*A halfling.*"}}));
  EXPECT_TRUE(doc.Wikilinks.empty());
  EXPECT_EQ(doc.Italics, (std::vector<ItalicLine>{{"A halfling.", 7, true}}));
  EXPECT_TRUE(doc.HasH1);
  EXPECT_EQ(doc.H1Text, "Bree");

  // Without the blanking, "type: npc" over "---" would be a setext heading and the opening
  // "---" a section break.
  doc = Parse("---\ntype: npc\n---\n# Bree\n");
  EXPECT_EQ(outline(doc), (std::vector<Outline>{{1, "Bree", 4, M}}));
}

// Equality covers line numbers and bodies too, so blanking must leave the lines where they were.
// The sources are the awkward shapes: text on the closing line, lone carriage returns, a fence
// marker within the frontmatter, and no text after it.
TEST(ParseTest, SameAsParsingTheBlankedText) {
  for (std::string source : {
           "---\ntype: npc\n---\n# Bree\n\n*Halfling.*\n[[Inn]]\n",
           "---\na: 1\n---# Bree\n**Skills**\n",  // the body starts on the closing line
           "---\na\rb: [[x]]\n---\nline\rwith CR\n# H\n*i*\n[l](d.md)\n",  // lone carriage returns
           "---\n```\n---\n**Bold**\n",                                    // a fence inside the frontmatter
           "---\ntype: npc\n---",
       }) {
    EXPECT_EQ(Parse(source), Parse(blankFrontmatter(source))) << source;
  }
  EXPECT_EQ(outline(Parse("---\na: 1\n---# Bree\n**Skills**\n")),
            (std::vector<Outline>{{1, "Bree", 3, M}, {2, "Skills", 4, B}}));
}

TEST(ParseTest, CrlfFrontmatterIsMarkdown) {
  Document doc = Parse("---\r\ntype: npc\r\n---\r\n# Bree\r\n");
  EXPECT_EQ(doc.Headings, (std::vector<Heading>{{2, "type: npc", 2, M, ""}, {1, "Bree", 4, M, ""}}));
}

// Targets are lower-cased and completed with an extension, while anchors, display text and Raw
// keep their case. Just the first bar splits, so "x|y" stays whole. A link split over two lines
// counts for the line it opens on, and "[[]]" gives nothing. For three brackets the match starts
// at the second. Inline code does not hide a wikilink, but a fence does.
TEST(ParseTest, Wikilinks) {
  Document doc = Parse(
      "See [[Goblin Boss#Tactics|the boss]] and ![[Map.PNG]].\n"
      "```\n"
      "[[Hidden]]\n"
      "```\n"
      "Inline `[[Code Link]]` and [[notes/Old Mill]]\n"
      "[[handout.pdf]] [[ Spaced | shown ]] [[Page#|x|y]]\n"
      "[[Split\n"
      "Name]] [[]]\n"
      "[[[Triple]]]\n");
  EXPECT_EQ(doc.Wikilinks,
            (std::vector<Wikilink>{
                {"goblin boss.md", "the boss", "Tactics", false, 1, "[[Goblin Boss#Tactics|the boss]]"},
                {"map.png", "", "", true, 1, "![[Map.PNG]]"},
                {"code link.md", "", "", false, 5, "[[Code Link]]"},
                {"notes/old mill.md", "", "", false, 5, "[[notes/Old Mill]]"},
                {"handout.pdf", "", "", false, 6, "[[handout.pdf]]"},
                {"spaced.md", "shown", "", false, 6, "[[ Spaced | shown ]]"},
                {"page.md", "x|y", "", false, 6, "[[Page#|x|y]]"},
                {"split\nname.md", "", "", false, 7, "[[Split\nName]]"},
                {"triple.md", "", "", false, 9, "[[Triple]]"},
            }));
}

// A fence that never closes runs to the end of the document, as in CommonMark, and the
// line-by-line searches for wikilinks, bold lines and callouts have to agree with it.
TEST(ParseTest, UnclosedFenceHidesEverythingBelow) {
  Document doc = Parse("## A\n```\n[[Hidden]]\n**Hidden**\n> [!vq-callout] Hidden\n");
  EXPECT_TRUE(doc.Wikilinks.empty());
  EXPECT_EQ(outline(doc), (std::vector<Outline>{{2, "A", 1, M}}));
}

TEST(WikilinkTargetToFilenameTest, LowerCasesAndAddsTheExtension) {
  struct Case {
    std::string target;
    bool embed;
    std::string want;
  } cases[] = {
      {"Goblin", false, "goblin.md"},
      {"Map.PNG", true, "map.png"},
      {"Map", true, "map"},  // an embed is taken as it is
      {"notes/Old Mill", false, "notes/old mill.md"},
      {"notes\\Old Mill", false, "notes\\old mill.md"},
      {"v1.2/notes", false, "v1.2/notes.md"},  // only the last element decides
      {"handout.pdf", false, "handout.pdf"},
      {"\xC3\x89lan", false, "\xC3\xA9lan.md"},  // Élan
  };
  // The last case shows that lower-casing goes beyond ASCII: the two bytes C3 89 become C3 89's
  // lower-case form, C3 A9. Backslashes stay as they are.
  for (const Case& c : cases) EXPECT_EQ(wikilinkTargetToFilename(c.target, c.embed), c.want) << c.target;
}

// A bold line gets the level of the last callout above it plus one, else that of the last Markdown
// heading above plus one, else 2. In "callout above", Cellar is 3 + 1 = 4 although Rooms, at level
// 2, is nearer. Level 6 gives 7, so code that uses Level must not take 6 as the maximum. Bold
// lines never raise the level of those after them.
TEST(ParseTest, BoldLineHeadings) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<Outline> want;
  } cases[] = {
      {"under a level-2 heading",
       "## Combat\n**Tactics**\nFight.\n",
       {{2, "Combat", 1, M}, {3, "Tactics", 2, B}}},
      {"without headings", "**Tactics**\nFight.\n", {{2, "Tactics", 1, B}}},
      {"under a level-1 heading", "# Title\n\n**Sub**\n", {{1, "Title", 1, M}, {2, "Sub", 3, B}}},
      {"inside a fence", "## Combat\n```\n**Tactics**\n```\n", {{2, "Combat", 1, M}}},
      {"in a block quote", "> **Secret Door**\n", {{2, "Secret Door", 1, B}}},
      {"indented", "   **Loot**  \n", {{2, "Loot", 1, B}}},
      {"under the deepest heading", "###### Six\n**Bold**\n", {{6, "Six", 1, M}, {7, "Bold", 2, B}}},
      {"bold lines are no parents",
       "## A\n\n**B**\n\n**C**\n",
       {{2, "A", 1, M}, {3, "B", 3, B}, {3, "C", 5, B}}},
      {"a heading below does not count", "**Early**\n\n## Late\n", {{2, "Early", 1, B}, {2, "Late", 3, M}}},
      // The last callout above decides, even with a Markdown heading nearer.
      {"callout above",
       "# Inn\n> [!vq-callout] Rumours\n\n## Rooms\n**Cellar**\n",
       {{1, "Inn", 1, M}, {3, "Rumours", 2, C}, {2, "Rooms", 4, M}, {4, "Cellar", 5, B}}},
      {"a star inside", "**a*b**\n", {}},
      {"text after the bold", "**Tactics** and more\n", {}},
      {"underscores", "__Tactics__\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(outline(Parse(c.source)), c.want) << c.name;
}

// Level and text depend on the kind. A stat block or voice box has a fixed text and drops the
// title on its line; the other two kinds use the trimmed title, which may be empty. The marker
// needs a quote sign before it and a blank between it and a title, so "[!vq-callout]Title" is no
// heading.
TEST(ParseTest, CalloutHeadings) {
  struct Case {
    std::string source;
    std::vector<Outline> want;
  } cases[] = {
      {"> [!vq-statblock] Goblin\n", {{2, "Stat Block", 1, C}}},
      {"> [!vq-voicebox] ignored\n", {{2, "Voice", 1, C}}},
      {"> [!vq-callout] Rumours\n", {{3, "Rumours", 1, C}}},
      {"> [!vq-callout]\n", {{3, "", 1, C}}},
      {"> [!vq-callout-section]   Lore  \n", {{2, "Lore", 1, C}}},
      {"> \\[!vq-statblock\\]\n", {{2, "Stat Block", 1, C}}},  // brackets escaped by an editor
      {">[!vq-callout] Tight\n", {{3, "Tight", 1, C}}},
      {"  > [!vq-callout] Indented\n", {{3, "Indented", 1, C}}},
      {"> [!vq-sidebar] Note\n", {}},  // a kind outside the table
      {"> [!note] Plain\n", {}},
      {"> [!vq-callout]Title\n", {}},
      {"[!vq-callout] Not quoted\n", {}},
      {"```\n> [!vq-callout] Hidden\n```\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(outline(Parse(c.source)), c.want) << c.source;
}

TEST(ParseTest, SectionBodiesEndAtTheNextBreak) {
  Document doc = Parse(
      "# Inn\n"              // 1
      "Warm.\n"              // 2
      "## Rooms\n"           // 3
      "Three rooms.\n"       // 4
      "\n"                   // 5
      "---\n"                // 6
      "After the rule.\n"    // 7
      "\n"                   // 8
      "> [!vq-statblock]\n"  // 9
      "> AC 12\n"            // 10
      "\n"                   // 11
      "**Tactics**\n"        // 12
      "Run.\n"               // 13
      "\n"                   // 14
      "----\n"               // 15: four dashes break no section
      "- - -\n"              // 16: nor do spaced dashes
      "Title\n"              // 17
      "===\n"                // 18: the setext underline stays in the body
      "Last line");          // 19, without a final line feed
  EXPECT_EQ(doc.Headings, (std::vector<Heading>{
                              {1, "Inn", 1, M, "Warm."},
                              {2, "Rooms", 3, M, "Three rooms."},
                              {2, "Stat Block", 9, C, "> AC 12"},
                              {3, "Tactics", 12, B, "Run.\n\n----\n- - -"},
                              {1, "Title", 17, M, "===\nLast line"},
                          }));
}

TEST(ParseTest, ItalicLines) {
  Document doc = Parse(
      "*Before the title.*\n"   // 1
      "\n"                      // 2
      "# Bree\n"                // 3
      "\n"                      // 4
      "Intro paragraph.\n"      // 5
      "\n"                      // 6
      "*A cold wind blows.*\n"  // 7
      "\n"                      // 8
      "*a* b\n"                 // 9: not alone in its paragraph
      "\n"                      // 10
      "**Strong line**\n"       // 11: strong emphasis
      "\n"                      // 12
      "_Underscore line._\n"    // 13
      "\n"                      // 14
      "> *Quoted italic*\n"     // 15
      "## Sub *emph*\n"         // 16: inside a heading
      "\n"                      // 17
      "***Both***\n");          // 18
  EXPECT_EQ(doc.Italics, (std::vector<ItalicLine>{
                             {"Before the title.", 1, false},
                             {"A cold wind blows.", 7, true},
                             {"Underscore line.", 13, false},
                             {"Quoted italic", 15, false},
                             {"Both", 18, false},
                         }));
}

// A level-2 heading and a plain paragraph between the title and the italic line do not cancel the
// flag.
TEST(ParseTest, FirstItalicAfterH1NeedNotFollowIt) {
  Document doc = Parse("# Bree\n\n## Looks\n\nText.\n\n*Late italic.*\n");
  EXPECT_EQ(doc.Italics, (std::vector<ItalicLine>{{"Late italic.", 7, true}}));
}

// Visible text drops the markup but keeps what it encloses, and a line break inside it adds
// nothing, hence "Secondline" and "Map ofthe coast". Destinations keep their %20 and anchor. Empty
// text or an empty destination still gives an entry, and a link inside a heading is listed besides
// giving the heading its text. A link over two lines counts for its first.
TEST(ParseTest, LinksImagesAndVisibleText) {
  Document doc = Parse(
      "# The *Gilded* Anchor\n"                                                           // 1
      "\n"                                                                                // 2
      "See [the **old** mill](../maps/Old%20Mill.png#top) and ![Map of\n"                 // 3
      "the coast](maps/coast.png \"Title\").\n"                                           // 4
      "\n"                                                                                // 5
      "[](empty.md) ![](noalt.png) <https://example.com> [Tom \\& Jerry](tj.md) [x]()\n"  // 6
      "## `Code` heading\n"                                                               // 7
      "#\n"                                                                               // 8
      "[Second\n"                                                                         // 9
      "line](a.md)\n"                                                                     // 10
      "## [Goblin](goblin.md) *Lair*\n"                                                   // 11
      "\n"                                                                                // 12
      "[a ![ b ](x.png) c](y.md)\n");  // 13: every container's text is trimmed on its own
  EXPECT_EQ(doc.Links, (std::vector<Link>{
                           {"the old mill", "../maps/Old%20Mill.png#top", 3},
                           {"", "empty.md", 6},
                           {"https://example.com", "https://example.com", 6},
                           {"Tom & Jerry", "tj.md", 6},
                           {"x", "", 6},
                           {"Secondline", "a.md", 9},
                           {"Goblin", "goblin.md", 11},
                           {"a b c", "y.md", 13},
                       }));
  // In the last image " b " is trimmed to "b" before it joins the link around it: "a " + "b" + "
  // c" is "a b c". Trimming the link alone would leave two blanks on each side of the b.
  EXPECT_EQ(doc.Images,
            (std::vector<Image>{
                {"Map ofthe coast", "maps/coast.png", 3}, {"", "noalt.png", 6}, {"b", "x.png", 13}}));
  EXPECT_EQ(outline(doc), (std::vector<Outline>{{1, "The Gilded Anchor", 1, M},
                                                {2, "Code heading", 7, M},
                                                {1, "", 8, M},
                                                {2, "Goblin Lair", 11, M}}));
  EXPECT_EQ(doc.H1Text, "The Gilded Anchor");
}

// HasH1 tells an empty title from none: "#" gives true with an empty text, and the later "# Real"
// does not replace it. The setext form counts, but a line indented by four spaces is code.
TEST(ParseTest, FirstLevelOneHeading) {
  struct Case {
    std::string source;
    bool hasH1;
    std::string h1Text;
  } cases[] = {
      {"", false, ""},
      {"## Two\n", false, ""},
      {"Title\n===\n\n# Second\n", true, "Title"},
      {"#\n# Real\n", true, ""},  // the first one is empty
      {"    # indented code\n", false, ""},
      {"```\n# in a fence\n```\n", false, ""},
  };
  for (const Case& c : cases) {
    Document doc = Parse(c.source);
    EXPECT_EQ(doc.HasH1, c.hasH1) << c.source;
    EXPECT_EQ(doc.H1Text, c.h1Text) << c.source;
  }
}

TEST(ParseTest, OnlyLineFeedsEndLines) {
  // A lone carriage return is an ordinary character here, though the Markdown parser ends a line
  // at it.
  Document doc = Parse("a\rb\n# H\r\n\r\n*x*\r\n\r\n[[W]]\rrest\n\n**B**\r\n[l](d.md)");
  EXPECT_EQ(outline(doc), (std::vector<Outline>{{1, "H", 2, M}, {2, "B", 8, B}}));
  EXPECT_EQ(doc.Italics, (std::vector<ItalicLine>{{"x", 4, true}}));
  // ASSERT_EQ leaves the test on a mismatch, so the index below is never applied to an empty
  // vector.
  ASSERT_EQ(doc.Wikilinks.size(), 1u);
  EXPECT_EQ(doc.Wikilinks[0].Line, 6);
  EXPECT_EQ(doc.Links, (std::vector<Link>{{"l", "d.md", 9}}));
}

// The explicit length of 26 is needed because a string built from the literal alone would end at
// the first zero byte.
TEST(ParseTest, ArbitraryBytes) {
  Document doc = Parse(std::string("# Caf\xff\0e\n\n**B\xfe**\n\n[[x\0y]]\n", 26));
  // The Markdown parser replaces the zero byte with U+FFFD, the bytes EF BF BD, and passes FF
  // through. The literal is split before "e" because a hex escape would otherwise take that letter
  // as another digit.
  EXPECT_EQ(outline(doc), (std::vector<Outline>{{1,
                                                 "Caf\xff\xEF\xBF\xBD"
                                                 "e",
                                                 1, M},
                                                {2, "B\xfe", 3, B}}));
  ASSERT_EQ(doc.Wikilinks.size(), 1u);
  // Wikilinks come from the raw text, so here the zero byte survives; the length is 3 bytes of
  // name plus ".md".
  EXPECT_EQ(doc.Wikilinks[0].Target, std::string("x\0y.md", 6));
}

TEST(ParseTest, DeepNestingDoesNotExhaustTheStack) {
  // An odd run: strong emphasis nested 25000 deep inside one emphasis.
  const std::size_t depth = 50001;
  // A walk that called itself once per level would go 25001 calls deep here, one for the emphasis
  // and 25000 for the strong nodes.
  Document doc = Parse(std::string(depth, '*') + "a" + std::string(depth, '*') + "\n");
  ASSERT_EQ(doc.Italics.size(), 1u);
  EXPECT_EQ(doc.Italics[0].Text, "a");
}

TEST(ParseTest, DeeplyNestedImagesKeepTheirTextOnlyNearTheTop) {
  // Each image's alt text holds all the images inside it; past 32 levels the text is dropped so
  // that a stack of images cannot make the texts grow with the square of the document.
  const int depth = 40;
  std::string source;
  // Openers run from the outside in and closers from the inside out, so u0 belongs to the
  // innermost image and u39 to the outermost.
  for (int i = 0; i < depth; ++i) source += "![";
  source += "x";
  for (int i = 0; i < depth; ++i) source += "](u" + std::to_string(i) + ")";
  Document doc = Parse(source);
  ASSERT_EQ(doc.Images.size(), static_cast<std::size_t>(depth));
  for (int i = 0; i < depth; ++i) {
    // Images are listed from the outermost in. Indexes 0-31 keep "x" and 32-39 are empty, yet all
    // 40 are reported with destination and line: index 0 has u39, index 39 has u0.
    EXPECT_EQ(doc.Images[i].Alt, i < 32 ? "x" : "") << i;
    EXPECT_EQ(doc.Images[i].Dest, "u" + std::to_string(depth - 1 - i)) << i;
    EXPECT_EQ(doc.Images[i].Line, 1) << i;
  }
}

// Only the base name is looked at, so a folder called "maps.metadata.md" does not count. Something
// must stand before ".metadata.md", which rules out plain "metadata.md", and the case must match.
TEST(IsImageSidecarTest, NeedsTheDoubleExtension) {
  struct Case {
    std::string rel;
    bool want;
  } cases[] = {
      {"maps/goblin.png.metadata.md", true}, {"goblin.png.metadata.md", true},
      {"maps/metadata.md", false},           {"metadata.md", false},
      {"maps.metadata.md/notes.md", false},  {"goblin.png.METADATA.md", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isImageSidecar(c.rel), c.want) << c.rel;
}

}  // namespace
}  // namespace vq::validate
