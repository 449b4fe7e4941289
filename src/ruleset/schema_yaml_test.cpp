/*
 * Checks the YAML writer against exact expected text and, through DecodeRuleset, against the
 * reader. One test builds a schema by hand to pin layout, key order and omission; another decodes
 * free-form card content and expects the same text back; the last runs a table of strings through
 * both directions. Since whole documents are compared, a change in indentation or quoting style
 * fails here even if the YAML still means the same.
 */
#include "ruleset/schema_yaml.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "ruleset/schema_decode.h"
#include "testsupport/test_util.h"

namespace vq::ruleset {
namespace {

ContentSchema DecodeOne(const std::string& text) {
  auto loaded = DecodeRuleset(text);
  EXPECT_OK(loaded) << text;
  // EXPECT_OK does not end the function, so this return keeps a failed result from being
  // dereferenced; the empty check on `schemas` below serves the same purpose.
  if (!loaded.ok()) return {};
  if (loaded->print) return *loaded->print;
  EXPECT_EQ(loaded->schemas.size(), 1u) << text;
  return loaded->schemas.empty() ? ContentSchema{} : *loaded->schemas.begin()->second;
}

TEST(SchemaYamlTest, WritesBlockStyleInFieldOrderLeavingEmptyFieldsOut) {
  ContentSchema schema;
  schema.ruleset = "demo";
  schema.dir_pattern = "spells";
  schema.label = "Spell";
  // Set but empty, so it must appear as "{}" instead of being left out.
  schema.lead_italic = Part{};
  schema.sections = {
      Section{.name = "Level", .form = "inline", .prompt = "0 for a cantrip."},
      Section{.name = "Voice",
              .contents = {{"quoted", "", "npcs/quotes"}, {"bullets", "", ""}},
              .pick = Pick{.type = "npc"},
              .seed_from = {{.source = "menu", .list = "npcs/names"}}},
  };
  schema.blocks = {Block{.id = "rule", .at = {{"after", "Classes"}}, .insert = "---", .columns = {"A", "B"}}};
  schema.facets = {Facet{.key = "level",
                         .label = "Level",
                         .at = FacetAt{"Level", 3},
                         .values = {"0", "1"},
                         .multi = true,
                         .bands = {{"0", "Cantrip"}}}};
  schema.rules.links = "checked";
  // `content` stays unset and must come out as null, and `default_print_backs` is written even
  // though it is false.
  schema.card = CardBlock{.layout = "spell-layout", .print_grid_class = "grid-3x3"};
  EXPECT_EQ(EncodeSchemaYaml(schema), R"(ruleset: demo
dir_pattern: spells
label: Spell
lead_italic: {}
sections:
    - name: Level
      form: inline
      prompt: 0 for a cantrip.
    - name: Voice
      contents:
          - form: quoted
            menu: npcs/quotes
          - form: bullets
      pick:
          type: npc
      seed_from:
          - source: menu
            list: npcs/names
blocks:
    - id: rule
      at:
          after: Classes
      insert: '---'
      columns:
          - A
          - B
facets:
    - key: level
      label: Level
      at:
          heading: Level
          level: 3
      values:
          - "0"
          - "1"
      multi: true
      bands:
          - value: "0"
            label: Cantrip
rules:
    links: checked
card:
    layout: spell-layout
    default_print_backs: false
    print_grid_class: grid-3x3
    content: null
)");

  // With nothing set, only the two fields that are always written remain, both as quoted empty
  // strings.
  ContentSchema bare;
  EXPECT_EQ(EncodeSchemaYaml(bare), "ruleset: \"\"\ndir_pattern: \"\"\n");
}

TEST(SchemaYamlTest, WritesFreeFormCardContentAsDecoded) {
  const std::string text = R"(dir_pattern: abilities
card:
    layout: ability-layout
    default_print_backs: false
    print_grid_class: grid-2x4
    content:
        match:
            - ability
            - - nested
              - 2
            - {}
        fields:
            body: Rules
            count: 3
            empty: []
            missing: null
            ratio: 1.5
            text: "12"
            "yes": true
)";
  // The input has no `ruleset` key, so the output gains that one line at the top. The rest must
  // match exactly, including the nested "- - nested" form and the quotes that keep "12" and "yes"
  // strings.
  EXPECT_EQ(EncodeSchemaYaml(DecodeOne(text)), "ruleset: \"\"\n" + text);
}

// Every string reads back as itself, whatever it looks like.
TEST(SchemaYamlTest, QuotesStringsOnlyWhereTheyWouldReadBackOtherwise) {
  struct Case {
    std::string value;
    // The text expected after "label: ", without the line break that ends the entry. Lines of a
    // literal block carry four spaces because `label` is a key at the top level.
    std::string written;
  };
  const Case cases[] = {
      {"plain words, with commas", "plain words, with commas"},
      {"He said \"stop\" and it's done.", "He said \"stop\" and it's done."},
      {"npcs/appearance", "npcs/appearance"},
      {"1/8", "1/8"},
      {"-x", "-x"},
      {"Ünïcödé ✓", "Ünïcödé ✓"},
      {"0", "\"0\""},
      {"-1.5e3", "\"-1.5e3\""},
      {"true", "\"true\""},
      {"yes", "\"yes\""},
      {"Off", "\"Off\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"", "\"\""},
      {"---", "'---'"},
      {"- ![P](p.png) x2", "'- ![P](p.png) x2'"},
      {"key: value", "'key: value'"},
      {"ends with:", "'ends with:'"},
      {"# not a comment", "'# not a comment'"},
      {"a #tag", "'a #tag'"},
      {" leading", "' leading'"},
      {"it's [x]", "it's [x]"},
      {"[x]", "'[x]'"},
      {"*star", "'*star'"},
      {"tab\there", "\"tab\\there\""},
      {"bell\a", "\"bell\\x07\""},
      {"one\ntwo\n", "|\n    one\n    two"},
      {"one\n\ntwo", "|-\n    one\n\n    two"},
      {"one\n\n", "|+\n    one\n"},
      {"\n", "\"\\n\""},
      {" indented\nblock\n", "\" indented\\nblock\\n\""},
  };
  for (const Case& c : cases) {
    ContentSchema schema;
    schema.dir_pattern = "x";
    schema.label = c.value;
    const std::string yaml = EncodeSchemaYaml(schema);
    // An empty label is left out altogether, so for that case the document has just two lines and
    // `written` is not used.
    const std::string want =
        "ruleset: \"\"\ndir_pattern: x\n" + (c.value.empty() ? "" : "label: " + c.written + "\n");
    EXPECT_EQ(yaml, want) << Quote(c.value);
    // Decoding must give the original value back; for the empty string, the absent key reads as an
    // empty label.
    EXPECT_EQ(DecodeOne(yaml).label, c.value) << yaml;
  }
}

}  // namespace
}  // namespace vq::ruleset
