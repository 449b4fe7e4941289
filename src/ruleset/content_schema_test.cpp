/*
 * Checks how labels turn into type tags, which parts a section reports, and which value of the
 * links rule turns the check on. Each case builds its own plain values, so the tests share no
 * state.
 */
#include "ruleset/content_schema.h"

#include <gtest/gtest.h>

namespace vq::ruleset {
namespace {

TEST(SchemaTagTest, FoldsCaseSpacesAndOnePluralS) {
  struct Case {
    std::string label;
    std::string tag;
  };
  // "Class" giving "clas" is expected: the final "s" is dropped by spelling alone, with no notion
  // of a plural. The "Ÿ" case shows that lower-casing and copying handle characters longer than
  // one byte.
  const Case cases[] = {
      {"NPC", "npc"},
      {"NPCs", "npc"},
      {"Battle Map", "battle-map"},
      {"  Battle \t\n Map ", "battle-map"},
      {"Print", "print"},
      {"s", "s"},
      {"ss", "s"},
      {"Spells", "spell"},
      {"Class", "clas"},
      {"", ""},
      {"   ", ""},
      {"Ÿ Big Item", "ÿ-big-item"},
      {"Dungeon Rooms", "dungeon-room"},
  };
  for (const Case& c : cases) EXPECT_EQ(schemaTag(c.label), c.tag) << c.label;
}

TEST(SchemaTagTest, DisplayLabelFallsBackToTheDirPattern) {
  struct Case {
    std::string label;
    std::string dir_pattern;
    std::string display;
    std::string tag;
  };
  const Case cases[] = {
      {"Spell", "spells", "Spell", "spell"},
      {"", "scene", "Scene", "scene"},
      {"", "battle maps", "Battle maps", "battle-map"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    ContentSchema schema;
    schema.label = c.label;
    schema.dir_pattern = c.dir_pattern;
    EXPECT_EQ(DisplayLabel(schema), c.display) << c.dir_pattern;
    EXPECT_EQ(TypeTag(schema), c.tag) << c.dir_pattern;
  }
}

TEST(SectionTest, PartsAreTheContentsOrTheSectionsOwnPart) {
  Section own{.name = "Notes", .form = "bullets", .prompt = "Clues?", .menu = "scenes/notes"};
  EXPECT_EQ(own.Parts(), (std::vector<Part>{{"bullets", "Clues?", "scenes/notes"}}));

  // A section with nothing but a name still reports one part, an empty one, so callers can count
  // on at least one.
  Section bare{.name = "Notes"};
  EXPECT_EQ(bare.Parts(), (std::vector<Part>{Part{}}));

  // Once contents are given, the section's own form plays no part in the result.
  Section several{.name = "Voice", .form = "ignored", .contents = {{"quoted", "", ""}, {"bullets", "", ""}}};
  EXPECT_EQ(several.Parts(), several.contents);
}

TEST(RuleSetTest, OnlyCheckedTurnsTheLinkCheckOn) {
  for (const auto& [links, checked] : std::vector<std::pair<std::string, bool>>{
           {"checked", true}, {"Checked", false}, {"", false}, {"off", false}}) {
    EXPECT_EQ(RuleSet{links}.LinksChecked(), checked) << links;
  }
}

}  // namespace
}  // namespace vq::ruleset
