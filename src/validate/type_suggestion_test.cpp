#include "validate/type_suggestion.h"

#include <gtest/gtest.h>

#include "testsupport/ruleset_fixture.h"

namespace vq::validate {
namespace {

TEST(LevenshteinTest, EditDistanceOverBytes) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"", "", 0},        {"", "npc", 3},    {"npc", "", 3},           {"npc", "npc", 0},
      {"npcs", "npc", 1}, {"zzz", "npc", 3}, {"kitten", "sitting", 3}, {"spel", "spell", 1},
      {"é", "e", 2},  // two bytes against one
  };
  for (const Case& c : cases) EXPECT_EQ(levenshtein(c.a, c.b), c.want) << c.a << " / " << c.b;
}

using ClosestTypeTagTest = RulesetTest;

TEST_F(ClosestTypeTagTest, OnlyASlipIsSuggested) {
  // The test ruleset's tags: document, item, npc, print, scene, spell.
  struct Case {
    std::string tag, want;
  } cases[] = {
      {"npcs", "npc"},   {"NPCS", "npc"},  {"scenes", "scene"}, {"Spel", "spell"},
      {"npc", ""},  // the tag itself is no suggestion
      {"zzz", ""},       {"portrait", ""}, {"items", "item"},   {"documnt", "document"},
      {"scen", "scene"}, {"sceen", ""},  // two edits: too many for a short tag
  };
  for (const Case& c : cases) EXPECT_EQ(closestTypeTag(c.tag), c.want) << c.tag;
}

}  // namespace
}  // namespace vq::validate
