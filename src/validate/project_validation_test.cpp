/*
 * Runs project validation over small trees written to disk and compares the rendered findings,
 * text and order included. The tests go from how a document gets its type, through the rules for
 * settings and menu files, to validation of one folder or file and to damaged input. Many of the
 * files are there to produce nothing, so a finding too many fails a test just as a missing one
 * does.
 */
#include "validate/project_validation.h"

#include <gtest/gtest.h>

#include "testsupport/fault_fs.h"
#include "testsupport/ruleset_fixture.h"

namespace vq::validate {
namespace {

using ProjectValidationTest = RulesetTest;

// Expected for unknown types with no near match; "npcs" and "[npc" get a "Did you mean" hint
// instead.
const std::string kUnknownSuggestion = "Run `vq schema list` for the types in the active ruleset.";

// Most files carry a broken link or an odd type, and whether a finding appears shows which type
// the document was given.
TEST_F(ProjectValidationTest, TypesComeFromFrontmatterOrTheFolder) {
  // Sets the default for this folder and those below it. In this ruleset a spell's links are not
  // checked, so silence on the two "as-spell.md" files shows that the default reached them, while
  // the frontmatter of "as-npc.md" overrides it.
  project_.Write("Library/NPCs/metadata.md", "---\ndefaultType: Spell\n---\n");
  project_.Write("Library/NPCs/as-npc.md",
                 "---\ntype: Npc \n---\n[x](gone.md)\n");             // case and blanks forgiven
  project_.Write("Library/NPCs/as-spell.md", "[x](gone.md)\n");       // spells: links unchecked
  project_.Write("Library/NPCs/deep/as-spell.md", "[x](gone.md)\n");  // inherited from above
  // An image type is accepted as a folder default but leaves "untyped.md" without a type, so its
  // broken link goes unreported.
  project_.Write("art/metadata.md", "---\ndefaultType: portrait\n---\n");
  project_.Write("art/untyped.md", "[x](gone.md)\n");  // an image type never types a document
  // The type is accepted in the metadata file of an image; the same word in the ordinary document
  // below is reported as unrecognized.
  project_.Write("art/goblin.png.metadata.md", "---\ntype: Portrait\n---\n");
  project_.Write("notes/portrait.md", "---\ntype: portrait\n---\n");
  project_.Write("notes/plural.md", "---\ntype: npcs\n---\n");
  project_.Write("notes/zzz.md", "---\ntype: zzz\n---\n");
  // A plain document and an item are known types whose broken links bring no finding.
  project_.Write("notes/doc.md", "---\ntype: Document\n---\n[x](gone.md)\n");
  project_.Write("notes/items.md", "---\ntype: item\n---\n[x](gone.md)\n");
  project_.Write("notes/print.md", "---\ntype: print\n---\n[[Nowhere]]\n");
  // With CRLF line ends the fences are not recognized, so "zzz" is not read as a type and no
  // warning follows.
  project_.Write("notes/crlf.md", "---\r\ntype: zzz\r\n---\r\n");  // no frontmatter in this model
  project_.Write("notes/README.MD", "---\ntype: zzz\n---\n");      // not ".md" exactly
  // Both this file and the one in "scenes/.drafts" lie in a dot folder, which the walk passes over
  // at the top level and deeper down alike.
  project_.Write(".vq/cache.md", "---\ntype: zzz\n---\n");
  project_.Write("scenes/.drafts/x.md", "---\ntype: zzz\n---\n");
  EXPECT_EQ(
      Texts(ValidateProject(project_.path())),
      (std::vector<std::string>{
          "Library/NPCs/as-npc.md:4: error: Link target not found: gone.md",
          "notes/plural.md: warning: Unrecognized type \"npcs\" — the file won't be validated\n"
          "  suggestion: Did you mean `type: npc`? Run `vq schema list` for every type.",
          "notes/portrait.md: warning: Unrecognized type \"portrait\" — the file won't be validated\n"
          "  suggestion: " +
              kUnknownSuggestion,
          "notes/print.md:4: error: Wikilink target not found: [[Nowhere]]",
          "notes/zzz.md: warning: Unrecognized type \"zzz\" — the file won't be validated\n  suggestion: " +
              kUnknownSuggestion,
      }));
}

// Covers the metadata.md of a folder and the files under "menus", which are judged by their own
// rules and not by a document type.
TEST_F(ProjectValidationTest, SettingsFilesHaveTheirOwnRules) {
  // Matches the known menu "npcs/appearance" in spite of its capitals, and its free text is
  // accepted.
  project_.Write("menus/NPCs/Appearance.md", "anything");
  // Gives only the warning about an unknown menu; the type "zzz" inside is not reported as well.
  project_.Write("menus/scenes/looks.md", "---\ntype: zzz\n---\n");
  // An empty settings file is fine, whereas the next one has content but a blank before its first
  // fence, which costs it the whole frontmatter.
  project_.Write("a/metadata.md", "");
  project_.Write("b/metadata.md", " ---\nicon: users\n---\n");
  // Everything here must pass: values in another case, a second icon key with a capital, and a
  // defaultType from each accepted kind, namely an image type, a ruleset type and "document".
  project_.Write("c/metadata.md",
                 "---\nicon: Users\nIcon: zzz\ntype: Session\ntheme: classic-parchment\ndefaultType: image\n"
                 "defaultType: npc\ndefaultType: document\n---\nNotes.\n");
  // Four bad values give four warnings, in the order of the keys. The empty icon at the end adds
  // none and does not cancel the one for "dragon".
  project_.Write("d/metadata.md",
                 "---\nicon: dragon\ntype: npc\ntheme: dark\ndefaultType: monsters\nicon:\n---\n");
  const std::string menus =
      "npcs/appearance, npcs/manner, npcs/names, npcs/quotes, npcs/secrets, scenes/notes, scenes/situation, "
      "scenes/tone";
  EXPECT_EQ(Texts(ValidateProject(project_.path())),
            (std::vector<std::string>{
                "b/metadata.md: warning: metadata.md has content but no parseable frontmatter — its folder "
                "settings will "
                "be ignored\n  suggestion: The `---` fences must start at column 0 with no indentation, e.g. "
                "a first line "
                "of exactly `---` then `icon: users` then `---`.",
                "d/metadata.md: warning: Unknown folder icon \"dragon\" — it will be ignored and the folder "
                "will fall back "
                "to a default icon\n  suggestion: Use one of the curated icon keys: ability, book, castle, "
                "crown, feat, "
                "fight, flame, folder, image, item, map, message, monster, note, quest, scene, shield, "
                "spell, treasure, "
                "upload, users.",
                "d/metadata.md: warning: \"npc\" is not a container type — this folder will not be treated "
                "as a campaign or "
                "a session\n  suggestion: Use one of: campaign, session. (A per-document type like `npc` "
                "belongs in that "
                "document's frontmatter, not a folder's metadata.md.)",
                "d/metadata.md: warning: Unknown theme \"dark\" — it will be ignored and this folder will "
                "fall back to the "
                "theme it inherits\n  suggestion: Use one of: default, classic-parchment.",
                "d/metadata.md: warning: Unknown defaultType \"monsters\" — it will be ignored and content "
                "added here will "
                "not be typed\n  suggestion: Use an image type (image, battle-map, portrait, overview-map), "
                "a document type "
                "from the ruleset (see `vq schema list`), or `document` for a shelf of plain documents.",
                "menus/scenes/looks.md: warning: \"menus/scenes/looks.md\" isn't a menu Tomekeep reads, so "
                "nothing here will be "
                "suggested\n  suggestion: Expected one of: " +
                    menus + " (each under menus/, e.g. menus/npcs/appearance.md).",
            }));
}

// Validates "Library" as a folder and then its one interesting file alone, and expects the same
// two findings both times.
TEST_F(ProjectValidationTest, ADirOrAFileResolvesAgainstTheWholeProject) {
  project_.Write("Library/metadata.md", "---\ndefaultType: npc\n---\n");
  // The document is an npc through the default two levels up. [[Bree]] and the map lie outside
  // "Library" and must still be found; [[Hag]] matches two files, and nope.md none.
  project_.Write("Library/NPCs/goblin.md", "[[Bree]] [[Hag]] [x](../../maps/map.png) [y](nope.md)\n");
  project_.Write("Library/NPCs/hag.md", "x");
  project_.Write("town/bree.md", "x");
  project_.Write("other/hag.md", "x");
  project_.Write("maps/map.png", "png");
  project_.Write(".hidden/x.md", "---\ntype: npc\n---\n[y](nope.md)\n");
  // The missing link comes first although [[Hag]] stands before it on the same line.
  const std::vector<std::string> want = {
      "Library/NPCs/goblin.md:1: error: Link target not found: nope.md",
      "Library/NPCs/goblin.md:1: warning: Ambiguous wikilink [[Hag]] matches 2 files (auto-fixable: run with "
      "--fix)\n"
      "  suggestion: Matching files: " +
          filepath::FromSlash("Library/NPCs/hag.md") + ", " + filepath::FromSlash("other/hag.md") +
          ". --fix resolves to the closest match.",
  };
  EXPECT_EQ(Texts(ValidateDir(project_.path(), project_.Path("Library"))), want);
  // This path gets no prebuilt index, yet wikilinks must resolve against the whole project just as
  // before.
  EXPECT_EQ(Texts(ValidateFile(project_.path(), project_.Path("Library/NPCs/goblin.md"))), want);
  // Problems elsewhere in the project must not show up when another folder is validated.
  EXPECT_TRUE(ValidateDir(project_.path(), project_.Path("town")).empty());
  // A start folder whose name begins with "." is still entered.
  EXPECT_EQ(Texts(ValidateDir(project_.path(), project_.Path(".hidden"))),
            std::vector<std::string>{".hidden/x.md:4: error: Link target not found: nope.md"});
}

// Each file is damaged or extreme in its own way, and each must end in one ordinary finding
// without disturbing the others.
TEST_F(ProjectValidationTest, BadInputGivesFindingsNotFailures) {
  const std::string big = "---\ntype: npc\n---\n" + std::string(50 << 20, 'a') + "\n[x](gone.md)\n";
  project_.Write("npcs/huge.md", big);
  // The bytes 0xE9, 0xFF and 0xFE are not valid UTF-8 here. The link must be matched all the same,
  // and its target is reported with the raw byte kept.
  project_.Write("npcs/latin1.md", "---\ntype: npc\n---\n# Caf\xE9\n[\xFF](gone\xFE.md)\n");
  // The type is still read from YAML that does not parse, as "[npc". Being unrecognized, it leaves
  // the broken link unchecked.
  project_.Write("npcs/broken-yaml.md", "---\ntype: [npc\n  - : :\n\t---x\n---\n[x](gone.md)\n");
  project_.Write("npcs/unreadable.md", "---\ntype: npc\n---\n");
  testing::FaultFs fs;
  // The failure is tied to this one path, so the other three files are read normally, and the
  // error text must reach the finding.
  fs.FailOn(testing::FsOp::kReadFile, Error::New("permission denied"), project_.Path("npcs/unreadable.md"));
  EXPECT_EQ(Texts(ValidateProject(project_.path(), fs)),
            (std::vector<std::string>{
                "npcs/broken-yaml.md: warning: Unrecognized type \"[npc\" — the file won't be validated\n"
                "  suggestion: Did you mean `type: npc`? Run `vq schema list` for every type.",
                "npcs/huge.md:5: error: Link target not found: gone.md",
                "npcs/latin1.md:5: error: Link target not found: gone\xFE.md",
                "npcs/unreadable.md: error: Could not read file: permission denied",
            }));
}

}  // namespace
}  // namespace vq::validate
