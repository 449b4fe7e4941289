/*
 * Pins the exact wording and layout of the authoring guide, as text and as JSON, for schemas built
 * in memory. NpcSchema gives a rich schema to both the text test and the field-order test, while a
 * bare schema shows which parts disappear when nothing is set. The text expectations compare whole
 * strings ending in the shared kNotes, so one changed dash, space or line feed fails them.
 */
#include "ruleset/authoring_guide.h"

#include <gtest/gtest.h>

namespace vq::ruleset {
namespace {

// The raw string ends with a line feed before its closing delimiter and begins with the heading
// itself, so it can be appended straight to an expected text whose last line is already ended.
constexpr std::string_view kNotes = R"(writing_notes:
  - This is read during a game, with players waiting: put what gets used live first — what a player notices, the numbers, lines to say out loud, the secret, how to play them — and background below it.
  - Short lines and bullets beat paragraphs. A paragraph is what gets skimmed past at the table.
  - No emoji, and no commentary about the content: don't explain your choices, don't say what a section is for, don't summarize the document inside it.
  - Leave a heading out rather than filling it with placeholder prose — "(Optional) …", "TBD", or the heading restated as its own body.
  - Don't invent numbers or facts to fill a section. Copy them from the ruleset, or ask.
  - Every section here is a suggestion, never a requirement. A document that has none of them is valid; so is one that adds headings of its own, under whatever names its author likes.
)";

// The three sections take different routes through Section::Parts(): Voice lists two contents,
// Notes has nothing set and yields one empty part, and Stats has only a form and prompt of its
// own.
ContentSchema NpcSchema() {
  ContentSchema s;
  s.ruleset = "5e-srd";
  s.dir_pattern = "npcs";
  s.label = "NPCs";
  // The angle brackets and the ampersand matter to the JSON test, which marshals this part with
  // HTML escaping; the text form prints them unchanged.
  s.lead_italic = Part{"inline", "Size <and> kind & alignment.", "npcs/size"};
  s.sections = {
      Section{.name = "Voice",
              .contents = {{"quoted", "Lines to say out loud.", "npcs/quotes"}, {"bullets", "", ""}}},
      Section{.name = "Notes"},
      Section{.name = "Stats", .form = "stat-table", .prompt = "The numbers."},
  };
  // The blocks cover columns alone, a position with columns and contents together, and an id with
  // nothing else, which must print without a dash or a hint.
  s.blocks = {
      Block{.id = "prices", .columns = {"Name", "Cost"}},
      Block{.id = "statblock",
            .at = {{"after", "Portrait"}},
            .columns = {"AC", "HP"},
            .contents = {{"bullets", "", ""}, {"table", "", ""}}},
      Block{.id = "bare"},
  };
  s.rules.links = "checked";
  return s;
}

// The key passed in, "npcs", is echoed as content_type, while the type hint names the tag: label
// "NPCs" becomes "npcs" and then "npc". Menus do not appear in the text form.
TEST(AuthoringGuideTest, TextFormListsSectionsBlocksChecksAndNotes) {
  const AuthoringGuide guide = BuildAuthoringGuide(NpcSchema(), "npcs");
  EXPECT_EQ(FormatAuthoringGuideText(guide), std::string(R"(content_type: npcs
ruleset: 5e-srd
dir_pattern: npcs
type_hint: Set `type: npc` in the file's frontmatter. The folder a file lives in does not affect its type.
lead_italic:
  An italic line under the title.
  prompt: Size <and> kind & alignment.
suggested_sections:
  - ## Voice — a quoted line, then a bulleted list
      Lines to say out loud.
  - ## Notes — free-form
  - ## Stats — stat-table
      The numbers.
blocks:
  - prices — columns: Name | Cost
  - statblock (after: Portrait) — columns: AC | HP, then a bulleted list, then a table
  - bare
validated:
  - Every link must resolve — markdown links, images and [[wikilinks]] alike.
)") + std::string(kNotes));
}

// Without a label the type hint falls back to dir_pattern, so "scene" becomes "Scene" for display
// and "scene" again as the tag. The validated list still has a line, saying that nothing is
// enforced.
TEST(AuthoringGuideTest, ABareSchemaHasNoSectionsAndEnforcesNothing) {
  ContentSchema s;
  s.ruleset = "5e-srd";
  s.dir_pattern = "scene";
  s.rules.links = "unchecked";
  const AuthoringGuide guide = BuildAuthoringGuide(s, "scene");
  EXPECT_EQ(FormatAuthoringGuideText(guide), std::string(R"(content_type: scene
ruleset: 5e-srd
dir_pattern: scene
type_hint: Set `type: scene` in the file's frontmatter. The folder a file lives in does not affect its type.
validated:
  - Nothing. Nothing about this type is enforced; everything above is a suggestion.
)") + std::string(kNotes));

  const Json j = ToJson(guide);
  // An absent list of sections is still written, as an empty array, whereas the keys for blocks
  // and the italic line are dropped.
  EXPECT_EQ(j["sections"], Json::array());
  EXPECT_FALSE(j.contains("blocks"));
  EXPECT_FALSE(j.contains("lead_italic"));
}

TEST(AuthoringGuideTest, JsonKeepsTheFieldOrderAndLeavesEmptyPartsOut) {
  const Json j = ToJson(BuildAuthoringGuide(NpcSchema(), "npcs"));
  std::vector<std::string> keys;
  // Keys are collected in the order the object iterates, so this fails if Json starts sorting
  // them: "blocks" would then come first.
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ruleset", "type", "dir_pattern", "type_hint", "lead_italic",
                                            "sections", "blocks", "checks", "writing_notes"}));
  EXPECT_EQ(Marshal(j["lead_italic"], HtmlEscape::kYes),
            R"({"form":"inline","prompt":"Size \u003cand\u003e kind \u0026 alignment.","menu":"npcs/size"})");
  EXPECT_EQ(
      Marshal(j["sections"][0]),
      R"({"name":"Voice","level":2,"parts":[{"form":"quoted","prompt":"Lines to say out loud.","menu":"npcs/quotes"},{"form":"bullets"}],"markdown_hint":"## Voice — a quoted line, then a bulleted list"})");
  // Notes sets no form, prompt or menu, so its single part becomes an empty object, not an empty
  // list.
  EXPECT_EQ(Marshal(j["sections"][1]["parts"]), "[{}]");
  EXPECT_EQ(
      Marshal(j["blocks"]),
      R"([{"id":"prices","hint":"columns: Name | Cost"},{"id":"statblock","at":"after: Portrait","hint":"columns: AC | HP, then a bulleted list, then a table"},{"id":"bare"}])");
  EXPECT_EQ(j["checks"].size(), 1u);
  EXPECT_EQ(j["writing_notes"].size(), 6u);
}

// The last case shows that forms are matched by exact case: "prose" has a phrase, but "Prose" is
// unknown and is shown as written, just as "stat-table" is in the text test.
TEST(AuthoringGuideTest, EveryFormHasItsPhrase) {
  struct Case {
    std::string form;
    std::string hint;
  };
  const Case cases[] = {
      {"prose", "a paragraph"},
      {"table", "a table"},
      {"inline", "a list of `- **Name:** description` entries, laid out along the line"},
      {"read-aloud", "a block-quoted line to read out loud"},
      {"plain-lines", "a list of `- **Name:** description` entries"},
      {"subsections", "one `###` heading per entry"},
      {"Prose", "Prose"},
  };
  for (const Case& c : cases) {
    ContentSchema s;
    s.sections = {Section{.name = "X", .form = c.form}};
    EXPECT_EQ(BuildAuthoringGuide(s, "x").sections[0].markdown_hint, "## X — " + c.hint) << c.form;
  }
}

}  // namespace
}  // namespace vq::ruleset
