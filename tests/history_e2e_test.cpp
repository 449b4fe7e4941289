// vq history, show, diff and restore, run as programs against a real server holding several
// versions of a document, a replaced picture, a renamed file and a deleted one.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

// Version 2 rewords one line and version 3 adds a section; the exact diffs expected below depend
// on this.
const std::string kV1 = "# Goblin\n\nSmall.\n";
const std::string kV2 = "# Goblin\n\nSmall and mean.\n";
const std::string kV3 = "# Goblin\n\nSmall and mean.\n\n## Tactics\n\nAmbush.\n";
// The 8 signature bytes and 2000 more make the 2008 bytes that the restore preview reports.
const std::string kPng1 = "\x89PNG\r\n\x1a\n" + std::string(2000, '1');
const std::string kPng2 = "\x89PNG\r\n\x1a\n" + std::string(3000, '2');

// Gives each test a project synced three times, so that version numbers are known in advance:
// three versions of npcs/goblin.md, two of art/map.png, one of the deleted old.md and one of the
// moved note. Ok and ExpectError run vq there and check its exit status and error output. gtest
// builds the fixture anew for each test, so SetUp's syncs run again every time.
class HistoryE2ETest : public SyncMachinesTest {
 protected:
  void SetUp() override {
    SyncMachinesTest::SetUp();
    m_ = NewMachine();
    m_->Mkdir("Library");
    m_->Write("npcs/goblin.md", kV1);
    m_->Write("art/map.png", kPng1);
    m_->Write("old.md", "# Old\n");
    m_->Write("notes/a.md", "# A\n");
    m_->Sync();
    m_->Write("npcs/goblin.md", kV2);
    m_->Write("art/map.png", kPng2);
    m_->Sync();
    // Deleting and moving add no version: old.md is later listed with 1 version, and notes/b.md is
    // refused a restore because it has only one.
    m_->Write("npcs/goblin.md", kV3);
    m_->Remove("old.md");
    m_->Move("notes/a.md", "notes/b.md");
    m_->Sync();
  }

  // vq expected to fail with exactly `message` (followed by the command's usage).
  void ExpectError(const std::vector<std::string>& args, const std::string& message) {
    ProgramRun r = m_->Vq(args);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The newline and "Usage:" after the message make this a match of the whole message, while the
    // usage text itself stays unchecked.
    EXPECT_TRUE(r.err.starts_with("Error: " + message + "\nUsage:\n")) << r.err;
  }

  ProgramRun Ok(const std::vector<std::string>& args, const std::string& input = "") {
    ProgramRun r = m_->Vq(args, input);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Success also means a silent error output, so a stray warning fails the test.
    EXPECT_EQ(r.err, "");
    return r;
  }

  std::unique_ptr<Machine> m_;
};

TEST_F(HistoryE2ETest, ListsTheProjectAFolderAndAFile) {
  const std::string project = Ok({"history"}).out;
  EXPECT_TRUE(project.starts_with("\n  Recent file history\n\n")) << project;
  // Paths are padded to the longest one, npcs/goblin.md. The space after "1 version" makes a wrong
  // plural fail.
  for (const char* row :
       {"npcs/goblin.md  3 versions", "art/map.png     2 versions", "old.md          1 version "}) {
    EXPECT_NE(project.find(row), std::string::npos) << row << "\n" << project;
  }
  EXPECT_NE(project.find("(deleted)"), std::string::npos) << project;

  // A folder that exists locally is asked for as a prefix, with its trailing slash.
  const std::string folder = Ok({"history", "npcs"}).out;
  EXPECT_TRUE(folder.starts_with("\n  npcs/ — files with history\n\n  npcs/goblin.md  3 versions")) << folder;

  // Backslashes are accepted in the argument; the answer shows the path with forward slashes.
  const std::string file = Ok({"history", "npcs\\goblin.md"}).out;
  EXPECT_TRUE(file.starts_with("\n  npcs/goblin.md — 3 versions\n\n  #     When                Synced\n"))
      << file;
  EXPECT_NE(file.find("  3     current "), std::string::npos) << file;
  EXPECT_NE(file.find("  ← first synced\n"), std::string::npos) << file;
  // The spaces on either side match the number column, so this looks for the row of version 2,
  // which a limit of 1 must leave out.
  EXPECT_EQ(Ok({"history", "npcs/goblin.md", "--limit", "1"}).out.find("  2  "), std::string::npos);

  const std::string deleted = Ok({"history", "old.md"}).out;
  EXPECT_TRUE(deleted.starts_with("\n  old.md — 1 version (deleted)\n")) << deleted;
  EXPECT_NE(deleted.find("  ← last version before deletion"), std::string::npos) << deleted;

  // Versions belong to the file, so they follow it across a move.
  EXPECT_NE(Ok({"history", "notes/b.md"}).out.find("notes/b.md — "), std::string::npos);
}

TEST_F(HistoryE2ETest, ShowsAndComparesVersions) {
  EXPECT_EQ(Ok({"show", "npcs/goblin.md", "--version", "1"}).out, kV1);
  ExpectError({"show", "npcs/goblin.md"},
              "--version is required (use `vq history npcs/goblin.md` to see versions)");
  ExpectError({"show", "npcs/goblin.md", "-v", "7"}, "version 7 not found (versions 1–3 available)");
  ExpectError({"show", "art/map.png", "-v", "1"}, "binary file — cannot display content");
  ExpectError({"show", "never.md", "-v", "1"},
              "no versions found for never.md. Run `vq sync` to start tracking history");

  const std::string between = Ok({"diff", "npcs/goblin.md", "1", "2"}).out;
  // The text in the parentheses is left unchecked, hence the separate checks of start and end. The
  // diff shows the heading above the change but not the blank line between them.
  EXPECT_TRUE(between.starts_with("\n  Comparing npcs/goblin.md: v1 (")) << between;
  EXPECT_TRUE(between.ends_with(")\n\n  # Goblin\n  - Small.\n  + Small and mean.\n    \n")) << between;
  ExpectError({"diff", "npcs/goblin.md", "3", "9"}, "version 9 not found (versions 1–3 available)");
  ExpectError({"diff", "npcs/goblin.md", "abc"}, "invalid version number: abc");
  ExpectError({"diff", "art/map.png"}, "binary file — cannot diff");

  EXPECT_EQ(Ok({"diff", "npcs/goblin.md"}).out,
            "\n  Comparing npcs/goblin.md: server (v3) → local\n  (no changes)\n");
  // This edit is not synced, so the server stays at version 3 and only the local side has the new
  // line.
  m_->Write("npcs/goblin.md", kV3 + "Flees at half health.\n");
  EXPECT_EQ(
      Ok({"diff", "npcs/goblin.md", "--no-color"}).out,
      "\n  Comparing npcs/goblin.md: server (v3) → local\n\n  ## Tactics\n  + Flees at half health.\n    \n");
}

// Colour only on a terminal (a pseudo-terminal that script(1) makes), never with --no-color or a
// non-empty NO_COLOR.
TEST_F(HistoryE2ETest, ColoursOnlyOnATerminal) {
  auto onTerminal = [&](const std::string& flags, const std::string& noColor) {
    m_->runner().SetEnv("NO_COLOR", noColor);
    const std::string command = "'" + VqProgram() + "' diff npcs/goblin.md 1 2" + flags;
    // script takes the command as one shell string, hence the quotes around the program's path.
    // Its -e passes on the command's exit status, without which the check below would not see vq
    // fail; /dev/null discards the recording.
    ProgramRun r = m_->runner().RunIn(m_->dir(), "/usr/bin/script", {"-qec", command, "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.out;
  };
  EXPECT_NE(onTerminal("", "").find("\x1b[31m- Small.\x1b[0m"), std::string::npos);
  EXPECT_EQ(onTerminal(" --no-color", "").find("\x1b["), std::string::npos);
  const std::string plain = onTerminal("", "1");
  EXPECT_EQ(plain.find("\x1b["), std::string::npos);
  // Shows that the diff was printed, so the missing escape codes do not come from empty output.
  EXPECT_NE(plain.find("  - Small."), std::string::npos) << plain;
}

TEST_F(HistoryE2ETest, RestoresAfterConfirmationOnly) {
  // A refusal, the full word "yes" and an empty input all cancel, with exit status 0 as Ok
  // requires.
  for (const char* answer : {"n\n", "yes\n", ""}) {
    const std::string out = Ok({"restore", "npcs/goblin.md", "--to", "1"}, answer).out;
    EXPECT_TRUE(out.starts_with("\n  Restoring npcs/goblin.md to version 1 (")) << out;
    EXPECT_NE(out.find("\n  # Goblin\n"), std::string::npos) << out;
    // The preview goes from the current text to the old one, so the line that version 2 brought in
    // appears as removed.
    EXPECT_NE(out.find("\n  - Small and mean.\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\n  Restore? [y/N]   Cancelled.\n")) << out;
    EXPECT_EQ(m_->Read("npcs/goblin.md"), kV3);
  }
  // Case and surrounding spaces in the answer do not matter.
  const std::string out = Ok({"restore", "npcs/goblin.md", "--to", "1"}, " Y \n").out;
  EXPECT_TRUE(out.ends_with(
      "\n  Restored npcs/goblin.md to version 1.\n  To undo: vq restore npcs/goblin.md --to 3\n\n"))
      << out;
  EXPECT_EQ(m_->Read("npcs/goblin.md"), kV1);

  EXPECT_EQ(Ok({"restore", "npcs/goblin.md", "--to", "3"}).out,
            "  Version 3 is already the current version.\n");
  // A time before every version picks the oldest.
  EXPECT_NE(Ok({"restore", "art/map.png", "--to", "1w", "--yes"}).out.find("  Binary file (2008 bytes)\n"),
            std::string::npos);
  EXPECT_EQ(m_->Read("art/map.png"), kPng1);
}

TEST_F(HistoryE2ETest, RecoversADeletedFileIntoItsFolder) {
  const std::string out = Ok({"restore", "old.md", "--to", "1", "-y"}).out;
  EXPECT_TRUE(out.starts_with("\n  Recovering deleted file old.md from version 1 (")) << out;
  EXPECT_TRUE(out.ends_with(
      "\n  Restored old.md to version 1.\n  File recovered. To undo: delete the file and sync again.\n\n"))
      << out;
  EXPECT_EQ(m_->Read("old.md"), "# Old\n");
}

// A file made anew where a deleted one was: the path's history holds both, the new file's
// version as the current one, so the old text can be restored over the new.
TEST_F(HistoryE2ETest, RestoresTheTextOfAFileDeletedAtTheSamePath) {
  m_->Write("old.md", "# New\n");
  m_->Sync();
  const std::string listed = Ok({"history", "old.md"}).out;
  EXPECT_TRUE(listed.starts_with("\n  old.md — 2 versions\n")) << listed;
  EXPECT_NE(listed.find("  2     current "), std::string::npos) << listed;
  EXPECT_NE(listed.find("  ← first synced\n"), std::string::npos) << listed;

  // Asking for the current version is no error: it gets a notice and exit status 0, with no
  // question although -y is not given.
  EXPECT_EQ(Ok({"restore", "old.md", "--to", "2"}).out, "  Version 2 is already the current version.\n");
  const std::string out = Ok({"restore", "old.md", "--to", "1", "-y"}).out;
  EXPECT_TRUE(out.starts_with("\n  Restoring old.md to version 1 (")) << out;
  EXPECT_TRUE(out.ends_with("\n  Restored old.md to version 1.\n  To undo: vq restore old.md --to 2\n\n"))
      << out;
  EXPECT_EQ(m_->Read("old.md"), "# Old\n");
}

TEST_F(HistoryE2ETest, RefusesBadRestores) {
  ExpectError({"restore", "npcs/goblin.md"},
              "--to is required (version number or time spec like 3h, 1d, yesterday)");
  ExpectError({"restore", "npcs/goblin.md", "--to", "3x"},
              "invalid --to value: 3x\nUse a version number or time spec (3h, 1d, yesterday, 1w)");
  ExpectError({"restore", "npcs/goblin.md", "--to", "8"}, "version 8 not found (versions 1–3 available)");
  ExpectError({"restore", "notes/b.md", "--to", "1"},
              "only one version exists for notes/b.md — nothing to restore to");
  // restore gives the bare message where show adds advice to sync; ExpectError would fail on that
  // extra text.
  ExpectError({"restore", "never.md", "--to", "1"}, "no versions found for never.md");
}

TEST_F(HistoryE2ETest, SignedOutUsersAreToldFirst) {
  auto stranger = std::make_unique<Machine>(server().base_url(), "", "");
  ASSERT_OK(platform::FileSystem::Default().Remove(stranger->home() + "/.vq/config.json"));
  // show lacks --version and restore lacks --to, which give errors of their own when signed in.
  // Getting the login message instead proves that the sign-in is checked before these flags.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"history"}, {"show", "a.md"}, {"diff", "a.md"}, {"restore", "a.md"}}) {
    ProgramRun r = stranger->VqOutside(args);
    EXPECT_TRUE(r.err.starts_with("Error: not logged in. Run `vq login` first\nUsage:\n")) << r.err;
  }
}

}  // namespace
}  // namespace vq::e2e
