/*
 * Checks DecodeRuleset from text to records and error messages. One large stream covers the field
 * bindings and the skipping of documents that are no schemas; short streams cover replacement and
 * emptiness. Two tables then pair bad texts with the message expected, one for malformed or
 * wrongly shaped YAML and one for texts built to exhaust memory or stack. The tests share no
 * state, as the decoder keeps none between calls.
 */
#include "ruleset/schema_decode.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::ruleset {
namespace {

using Kind = YamlValue::Kind;

// Five documents, of which three become records: the first is skipped for its `context` and the
// empty one for having neither key. The last has no `ruleset`, which `dir_pattern` makes up for.
// `unknown_key` shows that unbound keys do no harm, and `match` holds one scalar of several kinds,
// with 2 both plain and quoted.
constexpr std::string_view kStream = R"(# A ruleset's description comes first.
ruleset: demo
context: |
  Not a content schema.
---
ruleset: demo
dir_pattern: npcs
label: NPC
label_plural: NPCs
unknown_key: [ignored, entirely]
lead_italic:
  form: inline
  prompt: Size and kind.
sections:
  - name: Voice
    contents:
      - form: quoted
        menu: npcs/quotes
      - form: bullets
  - name: Connections
    form: bullets
    pick: {type: npc, into: Connections, link: true}
    seed_from:
      - source: menu
        list: npcs/names
blocks:
  - id: statblock
    at: {after: Portrait, callout: vq-statblock}
    widget: statblock
    columns: [STR, DEX]
    insert: |
      > [!vq-statblock]
facets:
  - key: challenge
    label: Challenge
    at: {heading: Challenge, level: 3}
    values: ["0", "1/8"]
    multi: yes
    units: CR
    bands: [{value: "0", label: Harmless}]
rules:
  links: checked
card:
  layout: npc-layout
  default_print_backs: true
  print_grid_class: grid-3x3
  content:
    match: {type: npc, tier: 2, rare: false, none: ~, quoted: "2"}
    fields: {title: h1, list: [a, 1.5]}
---
---
ruleset: demo
dir_pattern: print
label: Print
---
dir_pattern: scenes
)";

TEST(DecodeRulesetTest, DecodesEveryFieldAndSkipsWhatIsNoSchema) {
  auto loaded = DecodeRuleset(kStream);
  ASSERT_OK(loaded);
  // Only "npcs" and "scenes" are counted, since the print schema is held apart.
  ASSERT_EQ(loaded->schemas.size(), 2u);
  ASSERT_TRUE(loaded->print);
  EXPECT_EQ(loaded->print->label, "Print");
  EXPECT_EQ(loaded->schemas.at("scenes")->ruleset, "");

  const ContentSchema& npc = *loaded->schemas.at("npcs");
  EXPECT_EQ(npc.ruleset, "demo");
  EXPECT_EQ(npc.label_plural, "NPCs");
  // Members left out of the YAML compare equal to empty strings, here the `menu` of the part.
  EXPECT_EQ(npc.lead_italic, (Part{"inline", "Size and kind.", ""}));
  ASSERT_EQ(npc.sections.size(), 2u);
  EXPECT_EQ(npc.sections[0].contents,
            (std::vector<Part>{{"quoted", "", "npcs/quotes"}, {"bullets", "", ""}}));
  EXPECT_EQ(npc.sections[1].pick, (Pick{"npc", "Connections", true}));
  EXPECT_EQ(npc.sections[1].seed_from, (std::vector<SeedFrom>{{"menu", "", "npcs/names", ""}}));
  ASSERT_EQ(npc.blocks.size(), 1u);
  EXPECT_EQ(npc.blocks[0].at,
            (std::map<std::string, std::string>{{"after", "Portrait"}, {"callout", "vq-statblock"}}));
  EXPECT_EQ(npc.blocks[0].columns, (std::vector<std::string>{"STR", "DEX"}));
  // A literal block ends with one line break, which belongs to the value.
  EXPECT_EQ(npc.blocks[0].insert, "> [!vq-statblock]\n");
  ASSERT_EQ(npc.facets.size(), 1u);
  EXPECT_EQ(npc.facets[0].at, (FacetAt{"Challenge", 3}));
  EXPECT_EQ(npc.facets[0].values, (std::vector<std::string>{"0", "1/8"}));
  EXPECT_TRUE(npc.facets[0].multi);
  EXPECT_EQ(npc.facets[0].bands, (std::vector<FacetBand>{{"0", "Harmless"}}));
  EXPECT_TRUE(npc.rules.LinksChecked());

  ASSERT_TRUE(npc.card);
  EXPECT_EQ(npc.card->layout, "npc-layout");
  EXPECT_TRUE(npc.card->default_print_backs);
  ASSERT_TRUE(npc.card->content);
  const YamlValue& match = npc.card->content->match;
  ASSERT_EQ(match.kind, Kind::kMapping);
  EXPECT_EQ(match.fields.at("type"), (YamlValue{Kind::kString, "npc", {}, {}}));
  // Scalars in free-form values keep their source text beside the kind, so the number is compared
  // as "2". The quoted 2 further down has the same text but is a string, because quoting stops
  // YAML from typing it.
  EXPECT_EQ(match.fields.at("tier"), (YamlValue{Kind::kInt, "2", {}, {}}));
  EXPECT_EQ(match.fields.at("rare"), (YamlValue{Kind::kBool, "false", {}, {}}));
  EXPECT_EQ(match.fields.at("none").kind, Kind::kNull);
  EXPECT_EQ(match.fields.at("quoted"), (YamlValue{Kind::kString, "2", {}, {}}));
  const YamlValue& list = npc.card->content->fields.at("list");
  ASSERT_EQ(list.kind, Kind::kSequence);
  EXPECT_EQ(list.items.at(1), (YamlValue{Kind::kFloat, "1.5", {}, {}}));
}

// Covers both places a record can land: the map entry for "npcs" and the single print slot are
// each overwritten by the later document.
TEST(DecodeRulesetTest, LaterDocumentsReplaceEarlierOnes) {
  auto loaded = DecodeRuleset(
      "dir_pattern: npcs\nlabel: First\n---\ndir_pattern: npcs\nlabel: Second\n---\n"
      "dir_pattern: print\nlabel: P1\n---\ndir_pattern: print\nlabel: P2\n");
  ASSERT_OK(loaded);
  EXPECT_EQ(loaded->schemas.at("npcs")->label, "Second");
  EXPECT_EQ(loaded->print->label, "P2");
}

// A bare "---" yields a null document, which decodes to a blank schema and is then skipped, so
// nothing to load is a success and not an error.
TEST(DecodeRulesetTest, EmptyStreamsHoldNoSchemas) {
  for (std::string_view text : {"", "---\n", "# only a comment\n", "---\n...\n"}) {
    auto loaded = DecodeRuleset(text);
    ASSERT_OK(loaded) << text;
    EXPECT_TRUE(loaded->schemas.empty());
    EXPECT_FALSE(loaded->print);
  }
}

// Every malformed or wrongly shaped document fails the whole load with the line it is on.
TEST(DecodeRulesetTest, MalformedTextIsAnErrorNamingTheLine) {
  struct Case {
    std::string text;
    // Only the start of the message, so that wording owned by yaml-cpp can be left out after the
    // position.
    std::string error;
  };
  const Case cases[] = {
      {"dir_pattern: npcs\nsections: [unclosed\n", "line 3, column 1: "},
      {"dir_pattern: npcs\n  label: bad indent\n", "line 2, column "},
      {"just a scalar\n", "line 1: expected a mapping, got a scalar"},
      {"- a\n- b\n", "line 1: expected a mapping, got a sequence"},
      {"dir_pattern: npcs\nsections: Description\n", "line 2: sections: expected a sequence, got a scalar"},
      {"dir_pattern: npcs\nsections:\n  - name: [a]\n",
       "line 3: sections[0].name: expected a string, got a sequence"},
      {"dir_pattern: npcs\nfacets:\n  - key: k\n    multi: maybe\n",
       "line 4: facets[0].multi: expected a boolean"},
      {"dir_pattern: npcs\nfacets:\n  - at: {level: three}\n",
       "line 3: facets[0].at.level: expected an integer"},
      {"dir_pattern: npcs\nlabel: A\nlabel: B\n", "line 3: mapping key \"label\" already defined"},
      {"dir_pattern: a\n---\ndir_pattern: b\nrules: [x]\n",
       "line 4: rules: expected a mapping, got a sequence"},
      {"dir_pattern: npcs\nlabel: *nowhere\n", "line 2, column "},
      {"? [a, b]\n: c\n", "line 1: a key must be a scalar, not a sequence"},
      {"dir_pattern: npcs\nlabel: caf\xE9\n", "line 2: the text is not valid UTF-8"},
      // The parser would make empty documents out of this forever.
      {"# a comment\n, \"60\"]\nlabel: x\n", "line 2, column 1: the parser reads no further"},
      // The parser turns a NUL byte in a plain scalar into bytes that are no UTF-8.
      {std::string("dir_pattern: npcs\nlabel: l\0_gth\n", 32),
       "line 2: label: a string that is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto loaded = DecodeRuleset(c.text);
    ASSERT_FALSE(loaded.ok()) << c.text;
    EXPECT_TRUE(loaded.error().message().starts_with(c.error)) << c.text << "\n" << loaded.error().message();
  }
}

// A short text must not make the decoder use unbounded memory or stack.
TEST(DecodeRulesetTest, HostileTextIsRefusedWithBoundedWork) {
  // Nine levels of ten aliases each name a billion copies of one string.
  std::string laughs = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each level names the one before ten times, so a1 reaches 100 strings and a2 1000, while the
  // text grows by one short line. All ten lines hold 110 marks, far below kMaxRulesetMarks, so the
  // size check lets them by and the decoder's byte limit has to stop them.
  for (int i = 1; i < 10; ++i) {
    laughs += fmt::format("a{0}: &a{0} [", i);
    for (int j = 0; j < 10; ++j) laughs += fmt::format("{}*a{}", j == 0 ? "" : ", ", i - 1);
    laughs += "]\n";
  }
  // A hundred levels are few enough for the parser but pass the decoder's limit of 64, so the
  // error comes from the decoder.
  const std::string deep_free_form =
      "dir_pattern: x\ncard:\n  content:\n    match: " + std::string(100, '[') + std::string(100, ']') + "\n";
  // Only 5002 marks, so the size check passes it and the parser's own depth guard has to throw.
  const std::string deep_flow =
      "dir_pattern: x\nlabel: " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  // Reaches the same guard through block sequences: each "- " on the one line opens another level.
  std::string deep_block = "dir_pattern: x\nsections:\n  ";
  for (int i = 0; i < 2500; ++i) deep_block += "- ";
  deep_block += "a\n";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // Each text is shaped to pass the checks before the one it is meant for. The overlong one is a
  // single comment, valid but for its length. The last one counts 30000 commas, one "[" and two
  // line breaks, 30003 in all.
  const Case cases[] = {
      {"billion laughs",
       "dir_pattern: x\ncard:\n  content:\n    fields:\n" +
           [&] {
             // Indents every line by six spaces so that the anchors become keys under `fields:`,
             // which stands at four.
             std::string indented;
             for (size_t start = 0; start < laughs.size();) {
               // Each line of `laughs` ends in a line break, so one is found every time and the
               // substring takes it along.
               size_t end = laughs.find('\n', start);
               indented += "      " + laughs.substr(start, end - start + 1);
               start = end + 1;
             }
             return indented;
           }(),
       "expands to more than it may"},
      {"free-form nesting", deep_free_form, "nested more than 64 levels deep"},
      {"flow nesting", deep_flow, "nested too deeply"},
      {"block nesting", deep_block, "line 3, column 1000: nested too deeply"},
      {"too long", std::string(kMaxRulesetBytes + 1, '#'), "the text is 1048577 bytes long"},
      {"too many values", "dir_pattern: x\nunknown: [" + std::string(30000, ',') + "]\n",
       "the text has 30003 line breaks and separators, more than the 20000"},
  };
  for (const Case& c : cases) {
    auto loaded = DecodeRuleset(c.text);
    ASSERT_FALSE(loaded.ok()) << c.name;
    // Searches the whole message, since most cases leave out the position in front.
    EXPECT_NE(loaded.error().message().find(c.error), std::string::npos)
        << c.name << ": " << loaded.error().message();
  }
}

}  // namespace
}  // namespace vq::ruleset
