// vq validate, run as a program against the real server's "5e-srd" ruleset over loopback, and
// with the server stopped: from the cached copy, or with the offline message when nothing is
// cached. Exact outputs and exit statuses, --strict, --fix.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

// Builds a small vault project on a test machine, runs `vq validate` on it as a program, and
// compares exit status and output with literal text. SetUp writes a project whose links resolve; a
// test then adds files that cause findings, calls Validate and usually passes the result to
// Expect. The ruleset comes from the server the base class provides, so the point at which a test
// stops server_ matters: before the first run nothing is cached, after it the cached copy serves.
class ValidateE2ETest : public SyncMachinesTest {
 protected:
  void SetUp() override {
    SyncMachinesTest::SetUp();
    m_ = NewMachine();
    m_->Write("Library/NPCs/metadata.md", "---\ndefaultType: npc\nicon: users\n---\n");
    m_->Write("Library/NPCs/bree.md", "# Bree\n\nKnows [[Fireball]] and the [[Goblin]].\n");
    m_->Write("Library/NPCs/goblin.md", "# Goblin\n\n![Portrait](../art/goblin.png)\n");
    m_->Write("Library/art/goblin.png", "png");
  }

  // The arguments follow the subcommand, so {"--strict"} runs `vq validate --strict` and an empty
  // list checks the whole project.
  ProgramRun Validate(const std::vector<std::string>& args = {}) {
    std::vector<std::string> line = {"validate"};
    line.insert(line.end(), args.begin(), args.end());
    return m_->Vq(line);
  }

  // Findings belong on standard output even when the status is 1, so standard error must be empty
  // here. Runs that cannot validate at all are compared by hand instead.
  void Expect(const ProgramRun& r, int status, const std::string& out) {
    EXPECT_EQ(r.exit_code, status) << r.out << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }

  std::unique_ptr<Machine> m_;
};

const std::string kUnknownType =
    "notes/todo.md: warning: Unrecognized type \"npcs\" — the file won't be validated\n"
    "  suggestion: Did you mean `type: npc`? Run `vq schema list` for every type.\n";

TEST_F(ValidateE2ETest, ACleanProjectAndTheSourcebookNames) {
  // [[Fireball]] has no file but is a spell of the SRD, so it resolves.
  Expect(Validate(), 0, "All files valid.\n");
  Expect(Validate({"--strict"}), 0, "All files valid.\n");
}

TEST_F(ValidateE2ETest, WarningsFailOnlyWhenStrictErrorsAlways) {
  m_->Write("notes/todo.md", "---\ntype: npcs\n---\n");
  Expect(Validate(), 0, kUnknownType + "\n");
  Expect(Validate({"--strict"}), 1, kUnknownType + "\n");

  m_->Write("Library/NPCs/orc.md", "# Orc\n\n[Lair](../maps/lair.md)\n[[Nobody]]\n");
  const std::string errors =
      "Library/NPCs/orc.md:3: error: Link target not found: ../maps/lair.md\n"
      "Library/NPCs/orc.md:4: error: Wikilink target not found: [[Nobody]]\n";
  Expect(Validate(), 1, errors + kUnknownType + "\n");
  Expect(Validate({"--strict"}), 1, errors + kUnknownType + "\n");
}

// Needs a file system that tells case apart, or Plan.md and plan.md would be one file. Of that
// pair the lower-case name is the one reported.
TEST_F(ValidateE2ETest, NamesThatWouldNotSurviveWindows) {
  m_->Write("notes/Plan.md", "x");
  m_->Write("notes/plan.md", "x");
  m_->Write("notes/what?.md", "x");
  Expect(Validate(), 1,
         "notes/what?.md: error: \"what?.md\" contains a question mark, which Windows does not allow in a "
         "file or "
         "folder name\n  suggestion: rename it to \"what.md\" — use \"vq mv\" so links to it are rewritten\n"
         "notes/plan.md: error: \"plan.md\" differs from \"Plan.md\" only in case — Windows and macOS treat "
         "them as "
         "one name, so one would overwrite the other\n  suggestion: rename \"plan.md\" so the two differ by "
         "more "
         "than case\n\n");
}

TEST_F(ValidateE2ETest, FixRepairsWikilinksThenValidates) {
  m_->Write("Library/Monsters/goblin.md", "# Goblin\n");  // now [[Goblin]] is ambiguous
  const std::string ambiguous =
      "Library/NPCs/bree.md:3: warning: Ambiguous wikilink [[Goblin]] matches 2 files (auto-fixable: run "
      "with --fix)\n"
      "  suggestion: Matching files: Library/Monsters/goblin.md, Library/NPCs/goblin.md. --fix resolves to "
      "the "
      "closest match.\n\n(1 finding is auto-fixable — re-run with --fix)\n";
  // An ambiguous link is a warning, so it passes here and fails under --strict. Neither run may
  // alter bree.md, which --fix still has to repair below.
  Expect(Validate(), 0, ambiguous);
  Expect(Validate({"--strict"}), 1, ambiguous);

  // Of the two matches, the goblin.md beside bree.md is the closest, hence the bare relative
  // target `goblin.md`.
  Expect(Validate({"--fix"}), 0,
         "Library/NPCs/bree.md:3: fixed: Resolved wikilink to markdown link\n\nAll files valid.\n");
  // The sourcebook name has no file, so it stays a wikilink; the rest of the file is untouched.
  EXPECT_EQ(m_->Read("Library/NPCs/bree.md"), "# Bree\n\nKnows [[Fireball]] and the [Goblin](goblin.md).\n");
  Expect(Validate({"--fix"}), 0, "Nothing to fix.\n");
}

TEST_F(ValidateE2ETest, FixWithAPathAndNothingToFix) {
  m_->Write("Library/NPCs/orc.md", "# Orc\n\nSee [[Bree#Her Secret]].\n");
  m_->Write("notes/todo.md", "---\ntype: npcs\n---\n");
  // Other findings do not matter when nothing was fixed.
  Expect(Validate({"--fix", "notes"}), 0, "Nothing to fix.\n");
  Expect(Validate({"--fix", "Library/NPCs/orc.md"}), 0,
         "Library/NPCs/orc.md:3: fixed: Resolved wikilink to markdown link\n\nAll files valid.\n");
  // The heading moves into the anchor with its space written as %20, and the label keeps just the
  // page name. bree.md has no such heading, yet the run above still reports valid.
  EXPECT_EQ(m_->Read("Library/NPCs/orc.md"), "# Orc\n\nSee [Bree](bree.md#Her%20Secret).\n");
}

TEST_F(ValidateE2ETest, APathLimitsTheCheck) {
  m_->Write("notes/todo.md", "---\ntype: npcs\n---\n");
  // This broken link would turn the status to 1 if a check of another path reached it.
  m_->Write("Library/NPCs/orc.md", "[x](gone.md)\n");
  Expect(Validate({"notes"}), 0, kUnknownType + "\n");
  Expect(Validate({"notes/todo.md"}), 0, kUnknownType + "\n");
  Expect(Validate({"Library/NPCs/bree.md"}), 0, "All files valid.\n");

  // A path that does not exist is a failure of the command, not a finding: nothing on standard
  // output, the message and usage on standard error.
  ProgramRun missing = Validate({"nope/x.md"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("Error: cannot access nope/x.md: ")) << missing.err;
  EXPECT_NE(missing.err.find("\nUsage:\n"), std::string::npos) << missing.err;
}

TEST_F(ValidateE2ETest, OfflineUsesTheCachedRuleset) {
  m_->Write("notes/todo.md", "---\ntype: npcs\n---\n");
  // This online run has to come before Stop, because it fills the cache the later runs read.
  Expect(Validate(), 0, kUnknownType + "\n");
  server_->Stop();
  Expect(Validate(), 0, kUnknownType + "\n");
  // The cached names still resolve the sourcebook wikilink.
  Expect(Validate({"Library"}), 0, "All files valid.\n");
}

TEST_F(ValidateE2ETest, OfflineWithNothingCached) {
  // Stopped before any run, so the machine never had a chance to fetch the ruleset. --fix needs it
  // as well.
  server_->Stop();
  ProgramRun r = Validate({"--fix"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Validation needs the \"5e-srd\" ruleset, which hasn't been downloaded yet.\n"
            "Connect to the internet once and re-run `vq validate` to enable it.\n");
}

}  // namespace
}  // namespace vq::e2e
