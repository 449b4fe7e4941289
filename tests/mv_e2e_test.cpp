// vq mv as users run it: a project with every kind of reference to an NPC and its portrait, moved
// and renamed across folders, checked by the whole tree it leaves and the summary it prints.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

// Its links lead out of the document: a picture and a relative link that depend on its folder, and
// a wikilink that goes by name and so survives a move of this file unchanged.
const std::string kTanner =
    "# Tanner\n\n![Face](../Portraits/tanner.png#top)\nSee [the guild](../../c1/guild.md#members) and "
    "[[guild]].\n";
// Links to the tanner by path, by wikilink in two letter cases and by bare name. The embed
// ![[tanner]] and the link inside the code fence are there to stay unchanged in every move below.
const std::string kGuild =
    "# Guild\n\n[Tanner](../Library/NPCs/tanner.md#voice) leads it.\n"
    "[[tanner]] and [[Tanner#Secrets|the tanner]] and ![[tanner]]\n[Ask him](tanner)\n"
    "```\n[T](../Library/NPCs/tanner.md)\n```\n";
// Points at the picture, not the document: by path, by wikilink with its extension, and as an
// embed with a width that has to be kept.
const std::string kNotes =
    "![Tanner](../../Library/Portraits/tanner.png)\n[[tanner.png]] ![[tanner.png|200]]\n";

class MvE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folders are entries too, with a trailing slash and empty content, so comparing trees also
    // catches a folder wrongly created, left behind or removed.
    files_ = {{"Library/", ""},
              {"Library/NPCs/", ""},
              {"Library/NPCs/tanner.md", kTanner},
              {"Library/Portraits/", ""},
              {"Library/Portraits/tanner.png", "png"},
              {"Library/Portraits/tanner.metadata.md", "# Portrait of Tanner\n"},
              {"c1/", ""},
              {"c1/guild.md", kGuild},
              {"c1/session-1/", ""},
              {"c1/session-1/notes.md", kNotes}};
    for (const auto& [path, content] : files_) {
      // Only the files are written; their folders come into being with them.
      if (!path.ends_with('/')) runner_.tmp().Write("work/" + path, content);
    }
    // Makes sure the disk matches files_ before a test starts, because the tests derive the tree
    // they expect from a copy of it.
    ASSERT_EQ(ReadTree(runner_.work()), files_);
  }

  // For moves that must succeed. Refusals starts the program directly where it expects exit code
  // 1.
  ProgramRun Mv(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"mv"};
    line.insert(line.end(), args.begin(), args.end());
    ProgramRun r = runner_.Run(VqProgram(), line);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r;
  }

  ProgramRunner runner_;
  Tree files_;
};

// Both directions are rewritten: links to the moved document, and its own relative links. From
// c1/session-1/npcs/ the picture is three folders up, hence ../../../Library, and the guild two
// up, hence ../../guild.md.
TEST_F(MvE2ETest, AcrossFoldersUnderANewName) {
  ProgramRun r = Mv({"Library/NPCs/tanner.md", "c1/session-1/npcs/old-tanner.md"});
  EXPECT_EQ(r.out,
            "Moved Library/NPCs/tanner.md -> c1/session-1/npcs/old-tanner.md\n"
            "Rewrote 5 reference(s) across 2 file(s):\n"
            "  c1/guild.md:3\n"
            "    - [Tanner](../Library/NPCs/tanner.md#voice) leads it.\n"
            "    + [Tanner](session-1/npcs/old-tanner.md#voice) leads it.\n"
            "  c1/guild.md:4\n"
            "    - [[tanner]] and [[Tanner#Secrets|the tanner]] and ![[tanner]]\n"
            "    + [[old-tanner]] and [[old-tanner#Secrets|the tanner]] and ![[tanner]]\n"
            "  c1/guild.md:5\n"
            "    - [Ask him](tanner)\n"
            "    + [Ask him](old-tanner)\n"
            "  Library/NPCs/tanner.md:3\n"
            "    - ![Face](../Portraits/tanner.png#top)\n"
            "    + ![Face](../../../Library/Portraits/tanner.png#top)\n"
            "  Library/NPCs/tanner.md:4\n"
            "    - See [the guild](../../c1/guild.md#members) and [[guild]].\n"
            "    + See [the guild](../../guild.md#members) and [[guild]].\n");
  EXPECT_EQ(r.err, "");
  Tree want = files_;
  want.erase("Library/NPCs/");  // emptied, so removed; its parent stays
  want.erase("Library/NPCs/tanner.md");
  // This folder did not exist before; the move has to create it.
  want["c1/session-1/npcs/"] = "";
  want["c1/session-1/npcs/old-tanner.md"] =
      "# Tanner\n\n![Face](../../../Library/Portraits/tanner.png#top)\n"
      "See [the guild](../../guild.md#members) and [[guild]].\n";
  want["c1/guild.md"] =
      "# Guild\n\n[Tanner](session-1/npcs/old-tanner.md#voice) leads it.\n"
      "[[old-tanner]] and [[old-tanner#Secrets|the tanner]] and ![[tanner]]\n[Ask him](old-tanner)\n"
      "```\n[T](../Library/NPCs/tanner.md)\n```\n";
  EXPECT_EQ(ReadTree(runner_.work()), want);
}

TEST_F(MvE2ETest, APictureRenamedInPlaceTakesItsSidecar) {
  // A destination without a folder or an extension renames in place and keeps both, so
  // "new-tanner" becomes Library/Portraits/new-tanner.png.
  ProgramRun r = Mv({"Library/Portraits/tanner.png", "new-tanner"});
  EXPECT_EQ(r.out,
            "Moved Library/Portraits/tanner.png -> Library/Portraits/new-tanner.png\n"
            "Moved Library/Portraits/tanner.metadata.md -> Library/Portraits/new-tanner.metadata.md\n"
            "Rewrote 3 reference(s) across 2 file(s):\n"
            "  Library/NPCs/tanner.md:3\n"
            "    - ![Face](../Portraits/tanner.png#top)\n"
            "    + ![Face](../Portraits/new-tanner.png#top)\n"
            "  c1/session-1/notes.md:1\n"
            "    - ![Tanner](../../Library/Portraits/tanner.png)\n"
            "    + ![Tanner](../../Library/Portraits/new-tanner.png)\n"
            "  c1/session-1/notes.md:2\n"
            "    - [[tanner.png]] ![[tanner.png|200]]\n"
            "    + [[new-tanner.png]] ![[new-tanner.png|200]]\n");
  Tree want = files_;
  want.erase("Library/Portraits/tanner.png");
  want.erase("Library/Portraits/tanner.metadata.md");
  want["Library/Portraits/new-tanner.png"] = "png";
  // The sidecar changes its name with the picture, but its text, title included, is carried over
  // as it was.
  want["Library/Portraits/new-tanner.metadata.md"] = "# Portrait of Tanner\n";
  want["Library/NPCs/tanner.md"] =
      "# Tanner\n\n![Face](../Portraits/new-tanner.png#top)\nSee [the guild](../../c1/guild.md#members) and "
      "[[guild]].\n";
  want["c1/session-1/notes.md"] =
      "![Tanner](../../Library/Portraits/new-tanner.png)\n[[new-tanner.png]] ![[new-tanner.png|200]]\n";
  EXPECT_EQ(ReadTree(runner_.work()), want);
}

TEST_F(MvE2ETest, IntoAFolderOnADryRunWritesNothing) {
  // A folder as destination keeps the file name, giving c1/tanner.md. As the name stays "tanner",
  // the wikilinks and the bare link still fit and are not listed: 3 lines here, against 5 when the
  // name changes too.
  ProgramRun r = Mv({"--dry-run", "Library/NPCs/tanner.md", "c1/"});
  EXPECT_EQ(r.out,
            "DRY RUN — no files changed\n"
            "Would move Library/NPCs/tanner.md -> c1/tanner.md\n"
            "Rewrote 3 reference(s) across 2 file(s):\n"
            "  c1/guild.md:3\n"
            "    - [Tanner](../Library/NPCs/tanner.md#voice) leads it.\n"
            "    + [Tanner](tanner.md#voice) leads it.\n"
            "  Library/NPCs/tanner.md:3\n"
            "    - ![Face](../Portraits/tanner.png#top)\n"
            "    + ![Face](../Library/Portraits/tanner.png#top)\n"
            "  Library/NPCs/tanner.md:4\n"
            "    - See [the guild](../../c1/guild.md#members) and [[guild]].\n"
            "    + See [the guild](guild.md#members) and [[guild]].\n");
  // Despite the "Rewrote" in the summary, the disk must be exactly as SetUp left it.
  EXPECT_EQ(ReadTree(runner_.work()), files_);
}

TEST_F(MvE2ETest, AnAmbiguousWikilinkIsReportedAndLeftAlone) {
  // Another tanner, nearer to the lair than the moved one, farther from everything else.
  runner_.tmp().Write("work/villains/deep/lair/tanner.md", "# The other tanner\n");
  runner_.tmp().Write("work/villains/deep/lair/lair.md", "Beware [[tanner]].\n");
  // Read after the villains files are added, so the expected tree already holds them and their
  // folders, and lair.md is required to keep its text.
  Tree want = ReadTree(runner_.work());
  ProgramRun r = Mv({"Library/NPCs/tanner.md", "Library/NPCs/old-tanner.md"});
  // Standard output ends with the heading alone; the warning for the reference itself goes to
  // standard error.
  EXPECT_TRUE(r.out.ends_with("1 ambiguous reference(s) left unchanged:\n")) << r.out;
  EXPECT_EQ(r.err,
            "  warning: ambiguous reference \"tanner.md\" in villains/deep/lair/lair.md resolves to "
            "villains/deep/lair/tanner.md, not "
            "Library/NPCs/tanner.md — left unchanged\n");
  want.erase("Library/NPCs/tanner.md");
  // The document stays in its folder, so its own relative links still hold and its text is
  // unchanged.
  want["Library/NPCs/old-tanner.md"] = kTanner;
  // The same name in guild.md is rewritten, since from there the moved tanner is the nearer one.
  // Ambiguity is judged for each referring file, not once for the name.
  want["c1/guild.md"] =
      "# Guild\n\n[Tanner](../Library/NPCs/old-tanner.md#voice) leads it.\n"
      "[[old-tanner]] and [[old-tanner#Secrets|the tanner]] and ![[tanner]]\n[Ask him](old-tanner)\n"
      "```\n[T](../Library/NPCs/tanner.md)\n```\n";
  EXPECT_EQ(ReadTree(runner_.work()), want);
}

TEST_F(MvE2ETest, Refusals) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"c1/guild.md", "c1/session-1/notes.md"},
       "destination \"c1/session-1/notes.md\" already exists (use --force to overwrite)"},
      {{"c1/guild.md", "c1/guild.md"}, "source and destination are the same"},
      {{"c1/gone.md", "x.md"},
       "source \"c1/gone.md\" not found (tried " + filepath::Join(runner_.work(), "c1/gone.md") + ", " +
           filepath::Join(runner_.work(), "c1/gone.md") + ")"},
  };
  // The error must begin with the full message, followed by a line break and the usage text, so a
  // longer or shorter message fails.
  for (const auto& c : cases) {
    std::vector<std::string> line = {"mv"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    ProgramRun r = runner_.Run(VqProgram(), line);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\nUsage:\n")) << r.err;
  }
  // None of the refused moves may have touched the tree; the forced move below also relies on
  // guild.md still being in its place.
  EXPECT_EQ(ReadTree(runner_.work()), files_);
  // --force replaces the destination; the moved document's own link follows it, the fenced one stays.
  Mv({"-f", "c1/guild.md", "c1/session-1/notes.md"});
  // The document now lies one folder deeper, so ../Library becomes ../../Library. The wikilinks
  // stay, as the tanner itself did not move. If the file were missing, the lookup would give an
  // empty text and the comparison would fail.
  EXPECT_EQ(ReadTree(runner_.work())["c1/session-1/notes.md"],
            "# Guild\n\n[Tanner](../../Library/NPCs/tanner.md#voice) leads it.\n"
            "[[tanner]] and [[Tanner#Secrets|the tanner]] and ![[tanner]]\n[Ask him](tanner)\n"
            "```\n[T](../Library/NPCs/tanner.md)\n```\n");
}

}  // namespace
}  // namespace vq::e2e
