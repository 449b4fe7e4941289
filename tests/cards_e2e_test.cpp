// The card and image commands as users run them: split-card and join-card, cards search over a
// spell shelf, and image attach, on small files in a temporary folder.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

class CardsE2ETest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& rel = "") const {
    return rel.empty() ? runner_.work() : filepath::Join(runner_.work(), filepath::FromSlash(rel));
  }
  void Write(const std::string& rel, const std::string& content) {
    runner_.tmp().Write("work/" + rel, content);
  }
  Tree Files() const { return ReadTree(runner_.work()); }

  ProgramRun Ok(const std::vector<std::string>& args, const std::string& in = "") {
    ProgramRun r = runner_.RunIn(Dir(in), VqProgram(), args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  void Fails(const std::vector<std::string>& args, const std::string& message) {
    ProgramRun r = runner_.RunIn(Dir(), VqProgram(), args);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with("Error: " + message + "\nUsage:\n")) << r.err;
  }

  ProgramRunner runner_;
};

std::string Card(const std::string& title, const std::string& description) {
  return "# " + title + "\n\n### Level\n\n3rd-level\n\n### School\n\nEvocation\n\n---\n\n" + description +
         "\n";
}

// Puts a blank line between paragraphs and nothing after the last, since Card adds the closing
// newline. A paragraph is 61 characters long while its number has one digit, so Paragraphs(4) has
// 4 * 61 + 3 * 2 = 250 characters.
std::string Paragraphs(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += (i > 1 ? "\n\n" : "") +
           fmt::format("Paragraph {} of the spell, long enough to count for the limit.", i);
  }
  return out;
}

// join-card(split-card(x)) is x, whatever the card holds, and only x is left.
TEST_F(CardsE2ETest, SplitThenJoinGivesBackTheCard) {
  // Four sentences without a paragraph break, so three parts can only be had by cutting inside the
  // paragraph.
  const std::string sentences =
      "A bright streak flashes from your pointing finger to a point you choose within range and then "
      "blossoms "
      "with a low roar into an explosion of flame. Each creature in a 20-foot-radius sphere centered on that "
      "point must make a Dexterity saving throw! A target takes 8d6 fire damage on a failed save, or half as "
      "much damage on a successful one. The fire spreads around corners; it ignites flammable objects.";
  // `parts` is the expected count. The limit decides whether a card is split, not into how many
  // parts: the first case has 250 characters against a limit of 100 and still gives two, the count
  // when --parts is not given.
  const struct {
    const char* name;
    std::string card;
    std::vector<std::string> flags;
    int parts;
  } cases[] = {
      {"paragraphs", Card("Fireball", Paragraphs(4)), {"-l", "100"}, 2},
      {"sentences of one paragraph", Card("Fireball", sentences), {"--parts", "3", "--limit", "200"}, 3},
      {"hard-wrapped lines",
       Card("Wrapped", "One line ends here.\nAnother follows it.\nAnd a third one."),
       {"-l", "10", "-n", "3"},
       3},
      {"a list and a table",
       Card("Tables",
            "- First item. It has two sentences.\n- Second item.\n\n| Roll | Effect. |\n|---|---|\n"
            "| 1 | Fire. Burns. |\n| 2 | Ice. |\n\nAfter the table."),
       {"--limit", "20", "--parts", "3"},
       3},
      {"unicode",
       Card("Étoile — brûlante", "Ça brûle. Über alles! 火の玉が飛ぶ。 Ещё одна фраза."),
       {"-l", "5"},
       2},
      {"twelve parts, joined in number order", Card("Long", Paragraphs(12)), {"-n", "12", "-l", "100"}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the card the previous case joined back; since that join removed the parts, no old
    // part is in the way.
    Write("Library/Spells/fireball.md", c.card);
    std::vector<std::string> args = {"split-card", "Library/Spells/fireball.md"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::string wrote, removed;
    // Numbers count upwards, so with twelve parts fireball-10.md is expected after fireball-9.md;
    // a join that sorted the names as text would take it before fireball-2.md and mix up the
    // description.
    for (int i = 1; i <= c.parts; ++i) {
      wrote += fmt::format("wrote Library/Spells/fireball-{}.md\n", i);
      removed += fmt::format("removed Library/Spells/fireball-{}.md\n", i);
    }
    EXPECT_EQ(Ok(args).out, wrote + "removed Library/Spells/fireball.md\n");
    Tree parts = Files();
    // The two folders and the parts: the original card must be gone. Counted before the lookup
    // below, because operator[] on a missing path would add an entry.
    EXPECT_EQ(parts.size(), 2u + c.parts);
    // The title is cut out of the card's first line: in "# Fireball" the newline is at index 10,
    // so substr(2, 8) gives "Fireball" and the first of two parts must begin "# Fireball [1/2]",
    // followed by the card's fields.
    EXPECT_TRUE(parts["Library/Spells/fireball-1.md"].starts_with(fmt::format(
        "# {} [1/{}]\n\n### Level\n\n3rd-level\n", c.card.substr(2, c.card.find('\n') - 2), c.parts)));

    // Joining starts from the second part to show that it need not be the first; naming one part
    // brings in the whole set.
    EXPECT_EQ(Ok({"join-card", "Library/Spells/fireball-2.md"}).out,
              "wrote Library/Spells/fireball.md\n" + removed);
    EXPECT_EQ(Files(),
              (Tree{{"Library/", ""}, {"Library/Spells/", ""}, {"Library/Spells/fireball.md", c.card}}));
  }
}

TEST_F(CardsE2ETest, SplitAndJoinRefusals) {
  const std::string shortCard = Card("Spark", "A small spark.");
  Write("spell.md", shortCard);
  EXPECT_EQ(Ok({"split-card", "spell.md"}).out, "spell.md: description fits in one card, no split needed\n");
  // Refused although this card needs no split at all, so a bad count is reported ahead of the
  // "fits in one card" answer.
  Fails({"split-card", "spell.md", "--parts", "1"}, "--parts must be at least 2");
  Fails({"join-card", "spell.md"}, "found fewer than 2 part files for \"spell\" — nothing to join");
  Fails({"split-card", "gone.md"}, "cannot read gone.md: open gone.md: no such file or directory");

  // A file that already has a part's name is never replaced.
  const std::string longCard = Card("Blaze", Paragraphs(2));
  Write("blaze.md", longCard);
  Write("blaze-2.md", "# Another document\n");
  // Only the second part's name is taken, but blaze-1.md must not be written either; the tree at
  // the end shows blaze.md whole and no first part.
  Fails({"split-card", "blaze.md", "-l", "10"}, "blaze-2.md already exists — nothing was split");
  // Neither are other names that merely look alike, nor the joined name when it exists again.
  Write("spell-1.md", Card("Spark [1/2]", "One."));
  Write("spell-final.md", "# Final\n");
  Write("spell-2.txt", "text");
  // spell-1.md is the only part so far: "final" is not a number and spell-2.txt has another
  // extension.
  Fails({"join-card", "spell-1.md"}, "found fewer than 2 part files for \"spell\" — nothing to join");
  // With spell-3.md there are two parts, in spite of the gap at 2, so the join gets past the count
  // and is refused for the existing spell.md instead.
  Write("spell-3.md", Card("Spark [2/2]", "Two."));
  Fails({"join-card", "spell-1.md"}, "spell.md already exists — nothing was joined");
  Fails({"join-card", "spell-final.md"},
        "found fewer than 2 part files for \"spell-final\" — nothing to join");
  EXPECT_EQ(Files(), (Tree{{"spell.md", shortCard},
                           {"blaze.md", longCard},
                           {"blaze-2.md", "# Another document\n"},
                           {"spell-1.md", Card("Spark [1/2]", "One.")},
                           {"spell-3.md", Card("Spark [2/2]", "Two.")},
                           {"spell-final.md", "# Final\n"},
                           {"spell-2.txt", "text"}}));

  // Without an extension the parts have none either.
  Write("notes", Card("Notes", Paragraphs(2)));
  EXPECT_EQ(Ok({"split-card", "notes", "-l", "10"}).out, "wrote notes-1\nwrote notes-2\nremoved notes\n");
  EXPECT_EQ(Ok({"join-card", "notes"}).out, "wrote notes\nremoved notes-1\nremoved notes-2\n");
}

std::string Spell(const std::string& name, const std::string& level, const std::string& school,
                  const std::string& classes) {
  return "# " + name + "\n\n### Level\n\n" + level + "\n\n### School\n\n" + school +
         "\n\n### Casting Time\n\n1 action\n\n" + "### Classes\n\n" + classes + "\n\n---\n\nText.\n";
}

class SpellSearchE2ETest : public CardsE2ETest {
 protected:
  void SetUp() override {
    // The cards spell their levels differently ("Cantrip", "1st-level", "1", "2nd-level", "2"),
    // and the filters and the order of the results must treat them as numbers.
    Write("Library/Spells/fire-bolt.md", Spell("Fire Bolt", "Cantrip", "Evocation", "- Sorcerer\n- Wizard"));
    Write("Library/Spells/shield.md", Spell("Shield", "1st-level", "Abjuration", "- Sorcerer\n- Wizard"));
    Write("Library/Spells/cure.md", Spell("Cure Wounds", "1", "Evocation", "- Bard\n- Druid"));
    Write("Library/Spells/long.md",
          Spell("A Spell With A Name Far Too Long For Its Column", "2nd-level", "Transmutation", "- Wizard"));
    Write("c1/session-2/spells/web.md", Spell("Web", "2", "Conjuration <web> & more", "- Wizard"));
    // Lies in the trash folder and would match the unfiltered search, so it would show up in the
    // table if that folder were read.
    Write(".vq-trash/20261201T000000Z-1/files/Library/Spells/gone.md",
          Spell("Trashed Bolt", "Cantrip", "Evocation", "- Wizard"));
    Write("Library/NPCs/tanner.md", "# Tanner\n");
  }
};

TEST_F(SpellSearchE2ETest, Table) {
  // The first three columns are 7, 14 and 32 characters wide with a space between. Longer text
  // keeps one character less than the width and ends in an ellipsis: "1st-level" becomes
  // "1st-le…".
  const std::string header = "LEVEL   SCHOOL         NAME                             CLASSES\n";
  // Values of one filter are alternatives, given with commas or by repeating the flag, while
  // different filters must all hold. In the third case druid finds Cure Wounds and sorc finds
  // Shield; Fire Bolt is a Sorcerer spell too, but it is level 0 and so falls to `--level 1st`.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"cards", "search"},
       header + "Cantrip Evocation      Fire Bolt                        Sorcerer, Wizard\n" +
           "1       Evocation      Cure Wounds                      Bard, Druid\n" +
           "1st-le… Abjuration     Shield                           Sorcerer, Wizard\n" +
           "2nd-le… Transmutation  A Spell With A Name Far Too Lon… Wizard\n" +
           "2       Conjuration <… Web                              Wizard\n"},
      {{"cards", "search", "spells", "-l", "0,1", "-s", "evoc"},
       header + "Cantrip Evocation      Fire Bolt                        Sorcerer, Wizard\n" +
           "1       Evocation      Cure Wounds                      Bard, Druid\n"},
      {{"cards", "search", "spell", "--class", "druid", "-c", "sorc", "--level", "1st"},
       header + "1       Evocation      Cure Wounds                      Bard, Druid\n" +
           "1st-le… Abjuration     Shield                           Sorcerer, Wizard\n"},
      {{"cards", "search", "--school", "necromancy"}, "(no matches)\n"},
  };
  // The argument counts are 2, 7, 9 and 4, so the number printed on a failure tells which case it
  // was.
  for (const auto& c : cases) EXPECT_EQ(Ok(c.args).out, c.out) << c.args.size();
}

TEST_F(SpellSearchE2ETest, JsonRootAndRefusals) {
  // Run inside the session folder, yet the path is given from the project root. "level" is the
  // level as a number, "levelText" the card's own wording.
  EXPECT_EQ(Ok({"cards", "search", "--json", "-l", "2", "-c", "wizard", "-s", "conj"}, "c1/session-2").out,
            R"([
  {
    "type": "spell",
    "path": "c1/session-2/spells/web.md",
    "name": "Web",
    "level": 2,
    "levelText": "2",
    "school": "Conjuration \u003cweb\u003e \u0026 more",
    "classes": [
      "Wizard"
    ],
    "castingTime": "1 action"
  }
]
)");
  EXPECT_EQ(Ok({"cards", "search", "--json", "--school", "illusion"}).out, "[]\n");
  // --root searches below another folder, with paths relative to it.
  const std::string rooted = Ok({"cards", "search", "--json", "--root", Dir("c1")}, "Library").out;
  EXPECT_NE(rooted.find(R"("path": "session-2/spells/web.md")"), std::string::npos) << rooted;
  EXPECT_EQ(rooted.find("Fire Bolt"), std::string::npos) << rooted;

  Fails({"cards", "search", "items"}, "only 'spells' is supported for now (got \"items\")");
  Fails({"cards", "search", "--level", "first"},
        "invalid --level \"first\" (try 0, 1, 'cantrip', '1st-level')");
}

TEST_F(CardsE2ETest, ImageAttach) {
  // The link runs from the note's folder, so art/tanner face.png becomes ../art/tanner%20face.png,
  // and its text is the note's title unless --alt is given. Letter case does not matter in finding
  // a section: "portrait" matches "## Portrait", whose heading stays as it was, while the message
  // repeats the flag's spelling. A new heading takes its level from --level.
  const struct {
    const char* name;
    std::string before;
    std::vector<std::string> flags;
    std::string after;
    std::string out;
  } cases[] = {
      {"an existing section gets the link in place of its body",
       "# Tanner\n\n## Portrait\n\n![old](old.png)\nA sentence.\n\n## Voice\n\nGruff.\n",
       {"--section", "portrait"},
       "# Tanner\n\n## Portrait\n\n![Tanner](../art/tanner%20face.png)\n\n## Voice\n\nGruff.\n",
       "Updated npcs/tanner.md (## portrait)\n"},
      {"a missing section goes at the end, above a closing rule",
       "# Tanner\n\nGruff.\n\n---\n",
       {"--section", "Portrait", "--level", "3", "--alt", "The tanner"},
       "# Tanner\n\nGruff.\n\n### Portrait\n\n![The tanner](../art/tanner%20face.png)\n\n---\n",
       "Updated npcs/tanner.md (### Portrait)\n"},
      {"a section that runs to the end of the file",
       "# Tanner\n\n## Voice\n\nGruff.\n\n## Portrait\nold line\n\nanother\n",
       {"--section", "Portrait"},
       "# Tanner\n\n## Voice\n\nGruff.\n\n## Portrait\n\n![Tanner](../art/tanner%20face.png)\n\n",
       "Updated npcs/tanner.md (## Portrait)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("npcs/tanner.md", c.before);
    std::vector<std::string> args = {"image",          "attach",  "--md",
                                     "npcs/tanner.md", "--image", "art/tanner face.png"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(Ok(args).out, c.out);
    // The image is never created, and the exact tree shows that nothing was made in its place:
    // attaching needs only its path.
    EXPECT_EQ(Files(), (Tree{{"npcs/", ""}, {"npcs/tanner.md", c.after}}));
    const std::string again = Ok(args).out;
    EXPECT_TRUE(again.starts_with("No change to npcs/tanner.md (")) << again;
    EXPECT_EQ(Files(), (Tree{{"npcs/", ""}, {"npcs/tanner.md", c.after}}));
  }
  Fails({"image", "attach", "--md", "npcs/tanner.md", "--image", "art/npc.png"},
        "--md, --image, and --section are all required");
}

}  // namespace
}  // namespace vq::e2e
