/*
 * Checks how spell documents in Markdown are recognised, parsed and searched. The first tests work
 * on strings alone: level texts, then whole documents with their fields and the reasons to reject
 * one. The last test writes a small folder tree and searches it, which covers the choice of files
 * as well as the filters. Results are compared as exact JSON text and as ordered lists of names,
 * so a change in key order or result order fails here too.
 */
#include "card/spell_search.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::card {
namespace {

// Puts each field under a level 3 heading with blank lines around the value, where ParsesTheFields
// uses compact text without them. `classes` goes in verbatim, so the caller chooses between a
// bulleted list and a comma-separated line.
std::string Spell(std::string_view name, std::string_view level, std::string_view school,
                  std::string_view classes) {
  return fmt::format("# {}\n\n### Level\n\n{}\n\n### School\n\n{}\n\n### Classes\n\n{}\n\n---\n\nText.\n",
                     name, level, school, classes);
}

TEST(SpellSearchTest, NormalizeLevel) {
  // The level is expected at the start of the trimmed text, as the word cantrip or as one digit:
  // "2nd-level" is 2 and "10" is 1, not 10. A digit further on, as in "level 2", gives nothing,
  // and so does an ordinal in words.
  const struct {
    std::string raw;
    std::optional<int> want;
  } cases[] = {
      {"Cantrip", 0}, {"cantrip (ritual)", 0},   {" 0 ", 0},         {"2nd-level", 2},        {"3", 3},
      {"10", 1},      {"level 2", std::nullopt}, {"", std::nullopt}, {"first", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLevel(c.raw), c.want) << c.raw;
}

TEST(SpellSearchTest, ParsesTheFields) {
  // The class list mixes the three Markdown bullet markers on purpose; none of them may end up in
  // a class name.
  auto spell = parseSpellFromDocument(
      "# Fire Bolt\n\n### Level\nCantrip\n### School\nEvocation\n### Casting Time\n1 action\n"
      "### Range\n120 feet\n### Duration\nInstantaneous\n### Classes\n- Sorcerer\n* Wizard\n+ "
      "Artificer\n\n---\n\nText.\n",
      "Library/Spells/fire-bolt.md");
  ASSERT_TRUE(spell);
  EXPECT_EQ(spell->Name, "Fire Bolt");
  EXPECT_EQ(spell->Level, 0);
  EXPECT_EQ(spell->LevelText, "Cantrip");
  EXPECT_EQ(spell->Classes, (std::vector<std::string>{"Sorcerer", "Wizard", "Artificer"}));
  EXPECT_EQ(Marshal(ToJson(*spell)),
            R"({"type":"spell","path":"Library/Spells/fire-bolt.md","name":"Fire Bolt","level":0,)"
            R"("levelText":"Cantrip","school":"Evocation","classes":["Sorcerer","Wizard","Artificer"],)"
            R"("castingTime":"1 action","range":"120 feet","duration":"Instantaneous"})");

  // Cast Time stands in for Casting Time; no Classes field is an empty list, an empty one null.
  auto bare =
      parseSpellFromDocument("# B\n### Level\n1\n### School\nAbjuration\n### Cast Time\n1 minute\n", "b.md");
  ASSERT_TRUE(bare);
  // Range and duration are missing from the document and so leave no key at all, while classes is
  // written even without its heading.
  EXPECT_EQ(Marshal(ToJson(*bare)),
            R"({"type":"spell","path":"b.md","name":"B","level":1,"levelText":"1","school":"Abjuration",)"
            R"("classes":[],"castingTime":"1 minute"})");
  auto empty =
      parseSpellFromDocument("# E\n### Level\n1\n### School\nX\n### Classes\n### Range\nSelf\n", "e.md");
  ASSERT_TRUE(empty);
  EXPECT_EQ(ToJson(*empty)["classes"], nullptr);

  // Each text breaks a single requirement, so a rejection can be traced to that one.
  for (const char* notSpell : {"### Level\n1\n### School\nX\n",          // no H1
                               "# N\n## Level\n1\n## School\nX\n",       // fields at level 2
                               "# N\n### Level\nhigh\n### School\nX\n",  // no level
                               "# N\n### Level\n1\n"}) {                 // no school
    EXPECT_FALSE(parseSpellFromDocument(notSpell, "n.md")) << notSpell;
  }
}

TEST(SpellSearchTest, FiltersOverAShelf) {
  testing::TempDir tmp;
  tmp.Write("Library/Spells/fire-bolt.md",
            Spell("Fire Bolt", "Cantrip", "Evocation", "- Sorcerer\n- Wizard"));
  tmp.Write("Library/Spells/magic-missile.md",
            Spell("Magic Missile", "1st-level", "Evocation", "Sorcerer, Wizard"));
  // The level is a bare "1" here and "1st-level" above, and both must answer to a filter on 1. The
  // school has a remark after it, which must not keep "evoc" from matching.
  tmp.Write("Library/Spells/cure-wounds.md", Spell("Cure Wounds", "1", "Evocation (healing)", "- Druid"));
  tmp.Write("Library/Spells/shield.md", Spell("Shield", "1", "Abjuration", "- Wizard"));
  tmp.Write("Library/Spells/web.md", Spell("Web", "2", "Conjuration", "- Wizard"));
  // A spells folder inside a session counts as a shelf as well, in lower case and away from the
  // Library.
  tmp.Write("c1/session-1/spells/light.md", Spell("Light", "0", "Evocation", "- Cleric"));
  // This file and the next three must stay out of the results: a wrong extension, a folder that is
  // no spell shelf, the trash and a dependency folder. Each holds a level 0 Evocation spell for
  // wizards, which the filters would let through, so only the choice of files can exclude it.
  tmp.Write("Library/Spells/notes.txt", Spell("Not md", "0", "Evocation", "- Wizard"));
  tmp.Write("Library/NPCs/fake.md", Spell("Not on a spell shelf", "0", "Evocation", "- Wizard"));
  tmp.Write(".vq-trash/20260101T000000Z-1/files/Library/Spells/old.md",
            Spell("Trashed", "0", "Evocation", "- Wizard"));
  tmp.Write("node_modules/spells/dep.md", Spell("Dependency", "0", "Evocation", "- Wizard"));

  // The filters are levels, classes and schools, and an empty one lets everything through. Values
  // within a filter are alternatives, while the filters must hold together: level 2 with druid or
  // wiz leaves Web, and cleric with abj or conj leaves nothing, because Light is Evocation.
  const struct {
    SpellSearchOpts opts;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"Cure Wounds", "Fire Bolt", "Magic Missile", "Shield", "Web", "Light"}},
      {{{0, 1}, {}, {"evoc"}}, {"Cure Wounds", "Fire Bolt", "Magic Missile", "Light"}},
      {{{}, {"WIZARD"}, {}}, {"Fire Bolt", "Magic Missile", "Shield", "Web"}},
      {{{2}, {"druid", "wiz"}, {}}, {"Web"}},
      {{{}, {"cleric"}, {"abj", "conj"}}, {}},
  };
  for (const auto& c : cases) {
    auto found = SearchSpells(tmp.path(), c.opts);
    ASSERT_OK(found);
    std::vector<std::string> names;
    for (const SpellResult& s : *found) names.push_back(s.Name);
    // Order counts. It agrees with the byte order of the paths, where "Library" comes before "c1",
    // so Light is last and not between Fire Bolt and Magic Missile.
    EXPECT_EQ(names, c.want);
  }
}

}  // namespace
}  // namespace vq::card
