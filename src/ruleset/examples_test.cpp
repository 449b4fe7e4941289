/*
 * Holds the embedded "5e-srd" examples to their outlines by parsing each one and comparing its
 * headings, italic line and layout. Changing an example's headings, or adding or removing a file,
 * means changing the tables here too.
 */
#include "ruleset/examples.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/test_util.h"
#include "validate/document.h"

namespace vq::ruleset {
namespace {

TEST(ExamplesTest, TheDefaultRulesetHasSixExamplesAndOthersNone) {
  EXPECT_EQ(EmbeddedExampleNames("5e-srd"),
            (std::vector<std::string>{"ability", "item", "npc", "print", "scene", "spell"}));
  // These are near misses: "5e" is only the start of a real folder name, and "5e-srd/" leads to a
  // doubled slash that no path has.
  for (std::string_view ruleset : {"pf2e", "", "5e", "5e-srd/"}) {
    EXPECT_TRUE(EmbeddedExampleNames(ruleset).empty()) << ruleset;
  }
  auto missing = EmbeddedExample("5e-srd", "dragon");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(EmbeddedExample("pf2e", "spell").ok());
}

std::vector<std::string> Headings(const validate::Document& doc, int level) {
  std::vector<std::string> out;
  for (const validate::Heading& h : doc.Headings) {
    // Headings written in another style are left out, so an example that uses one for an expected
    // section fails the comparison.
    if (h.Level == level && h.Style == validate::HeadingStyleMarkdown) out.push_back(h.Text);
  }
  return out;
}

// Each example is a document of its type as the outlines describe it: a title, no frontmatter,
// and its sections and fields at the heading levels the tools read them at.
TEST(ExamplesTest, EachExampleFollowsItsOutline) {
  struct Case {
    std::string name;
    bool lead_italic;
    std::vector<std::string> level2;
    std::vector<std::string> level3;  // in order, as a prefix of the document's level-3 headings
  };
  const Case cases[] = {
      {"ability", true, {}, {}},
      {"item",
       false,
       {"Description"},
       {"Subtitle", "Rarity", "Type", "Tags", "Quote", "Attribution", "Related NPCs", "Illustration"}},
      {"npc",
       true,
       {"Description", "Portrait", "Traits", "Actions", "Voice", "Secrets", "Personality", "Connections"},
       {}},
      {"print", false, {"NPCs", "Scenes", "Spells", "Items", "Portraits"}, {}},
      {"scene", true, {"Situation", "Cast", "Notes", "Treasure", "Scaling"}, {}},
      // Card spell search reads a spell's fields from level-3 headings, as stored spells have them.
      {"spell",
       false,
       {},
       {"Level", "School", "Display Level", "Casting Time", "Range", "Components", "Duration", "Classes"}},
  };
  for (const Case& c : cases) {
    auto text = EmbeddedExample("5e-srd", c.name);
    ASSERT_OK(text) << c.name;
    // A leading "---" would open a frontmatter block, which these examples go without.
    EXPECT_FALSE(text->starts_with("---")) << c.name;
    EXPECT_TRUE(text->ends_with("\n")) << c.name;
    validate::Document doc = validate::Parse(*text);
    EXPECT_TRUE(doc.HasH1) << c.name;
    bool italic =
        std::ranges::any_of(doc.Italics, [](const validate::ItalicLine& i) { return i.IsFirstAfterH1; });
    EXPECT_EQ(italic, c.lead_italic) << c.name;
    EXPECT_EQ(Headings(doc, 2), c.level2) << c.name;
    std::vector<std::string> level3 = Headings(doc, 3);
    // Cutting the list to the expected length turns the comparison into a prefix check. An empty
    // expectation accepts whatever level-3 headings there are, while a document with too few stays
    // short and fails.
    level3.resize(std::min(level3.size(), c.level3.size()));
    EXPECT_EQ(level3, c.level3) << c.name;
  }
}

TEST(ExamplesTest, TheSpellsFieldsHaveOneLineValuesAboveTheRule) {
  auto text = EmbeddedExample("5e-srd", "spell");
  ASSERT_OK(text);
  validate::Document doc = validate::Parse(*text);
  for (const validate::Heading& h : doc.Headings) {
    // "Classes" is the last field before the rule, so it is left out here and its position is
    // checked below.
    if (h.Level != 3 || h.Text == "Classes") continue;
    EXPECT_FALSE(h.Body.empty()) << h.Text;
    EXPECT_EQ(h.Body.find('\n'), std::string::npos) << h.Text;
  }
  // The line feeds on both sides ensure that the match is a line of exactly three dashes.
  const size_t rule = text->find("\n---\n");
  ASSERT_NE(rule, std::string_view::npos);
  // This also fails when the heading is missing, since find then returns npos, the largest size_t.
  // The next search starts at the rule, so the text it finds must lie below it.
  EXPECT_GT(rule, text->find("### Classes"));
  EXPECT_NE(text->find("**At Higher Levels.**", rule), std::string_view::npos);
}

}  // namespace
}  // namespace vq::ruleset
