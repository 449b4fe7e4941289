/*
 * Pins the portability findings down to their exact wording, first for the phrase and name helpers
 * and then for whole runs of CheckPortability over real temporary folders. The name tables need no
 * files. The folder tests write their own tree, and those whose names or path lengths Windows
 * could not take are skipped there through PosixNames. Results are compared either as rendered
 * text through Texts or field by field.
 */
#include "validate/portability.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::validate {
namespace {

// One row each for a single phrase and a pair, then two rows of three. "<" and ">" have no phrase
// of their own and appear quoted, between commas like the others.
TEST(DescribeCharsTest, PhrasesJoinedAsASentence) {
  struct Case {
    std::string chars, want;
  } cases[] = {
      {":", "a colon"},
      {":?", "a colon and a question mark"},
      {"<>|", "\"<\", \">\", and a pipe"},
      {"\"*\\", "a double quote, an asterisk, and a backslash"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeChars(c.chars), c.want) << c.chars;
}

// Rows without a third field expect SeverityError, the default of nameIssue; the ones that expect
// a warning have a device name only as their stem. "COM0.md" and "console.md" are near misses that
// must stay clear, and "..." must give nothing although it ends in a dot.
TEST(CheckWindowsNameTest, EachIssueWithItsRename) {
  struct Case {
    std::string name;
    std::vector<nameIssue> want;
  } cases[] = {
      {"goblin.md", {}},
      {"a:b?.md",
       {{"\"a:b?.md\" contains a colon and a question mark, which Windows does not allow in a file or folder "
         "name",
         "rename it to \"a b.md\""}}},
      {"x<y>z|w.md",
       {{"\"x<y>z|w.md\" contains \"<\", \">\", and a pipe, which Windows does not allow in a file or folder "
         "name",
         "rename it to \"x y z w.md\""}}},
      {"tab\there.md",
       {{"\"tab\\there.md\" contains control character(s) U+0009, which no filesystem should be asked to "
         "store",
         "rename it to \"tab here.md\""}}},
      {"notes.",
       {{"\"notes.\" ends in a dot or space, which Windows silently strips — the file would land as "
         "\"notes\" and "
         "every later sync would see the original as missing",
         "rename it to \"notes\""}}},
      {"...", {}},
      {"NUL",
       {{"\"NUL\" is a reserved Windows device name and cannot be used as a file or folder name",
         "rename it to something like \"NUL-notes\""}}},
      {"com1",
       {{"\"com1\" is a reserved Windows device name and cannot be used as a file or folder name",
         "rename it to something like \"com1-notes\""}}},
      {"nul.md",
       {{"\"nul.md\" starts with the reserved Windows device name \"nul\" — Windows 11 allows this, Windows "
         "10 and many "
         "tools do not",
         "rename it to something like \"nul-notes.md\"", SeverityWarning}}},
      {"COM0.md", {}},
      {"console.md", {}},
      // Several issues of one name, in their fixed order.
      {"aux:x. ",
       {{"\"aux:x. \" contains a colon, which Windows does not allow in a file or folder name",
         "rename it to \"aux x\""},
        {"\"aux:x. \" ends in a dot or space, which Windows silently strips — the file would land as "
         "\"aux:x\" and "
         "every later sync would see the original as missing",
         "rename it to \"aux:x\""},
        {"\"aux:x. \" starts with the reserved Windows device name \"aux\" — Windows 11 allows this, Windows "
         "10 and "
         "many tools do not",
         "rename it to something like \"aux-notes. \"", SeverityWarning}}},
  };
  // The comparison covers message, suggestion and severity of each issue, and their order too.
  for (const Case& c : cases) EXPECT_EQ(checkWindowsName(c.name), c.want) << c.name;
}

// Renders each finding to one string, so a single vector comparison checks path, severity,
// message, suggestion and order together.
std::vector<std::string> Texts(const std::vector<Diagnostic>& diags) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diags) out.push_back(d.String());
  return out;
}

// Expected paths are written with forward slashes and converted here to the separator the findings
// use.
std::string Native(std::string_view path) { return filepath::FromSlash(path); }

// Names Windows cannot hold, and names differing only in case, exist only where the files are
// made on another system.
bool PosixNames() { return filepath::kSeparator == '/'; }

TEST(CheckPortabilityTest, WalksAFolderThenReportsCaseCollisions) {
  if (!PosixNames()) GTEST_SKIP() << "Windows cannot hold these names";
  testing::TempDir dir;
  const std::string root = dir.Mkdir("My Campaign");
  // The last four paths must leave no trace: "bad?.md" would be an error anywhere else, but here
  // it lies under a dot folder or "node_modules", or has a dot name itself. The three goblins and
  // the two map folders differ only in case and have no other problem.
  for (const char* rel :
       {"npcs/Goblin.md", "npcs/goblin.md", "npcs/GOBLIN.md", "npcs/what?.md", "Maps/x.png", "maps/y.png",
        "notes./a.md", ".vq/bad?.md", "node_modules/bad?.md", "npcs/.bad?.md", "npcs/.trash/bad?.md"}) {
    dir.Write(std::string("My Campaign/") + rel, "x");
  }
  // The advice that a file's suggestion ends with; the expected text for "notes.", a folder, goes
  // without it.
  const std::string w = " — use \"vq mv\" so links to it are rewritten";
  // Five findings: two from the walk, then three collisions. The pair of map folders gives one,
  // and the three goblins give two, both measured against "GOBLIN.md", which sorts first.
  std::vector<std::string> want = {
      // Walk order: "Maps" < "maps" < "notes." < "npcs"; a folder's suggestion has no "vq mv" advice.
      "notes.: error: \"notes.\" ends in a dot or space, which Windows silently strips — the file would land "
      "as "
      "\"notes\" and every later sync would see the original as missing\n  suggestion: rename it to "
      "\"notes\"",
      Native("npcs/what?.md") +
          ": error: \"what?.md\" contains a question mark, which Windows does not allow in a file or folder "
          "name\n"
          "  suggestion: rename it to \"what.md\"" +
          w,
      // Collisions by folder, then name; the first in sorted order is the reference.
      "maps: error: \"maps\" differs from \"Maps\" only in case — Windows and macOS treat them as one name, "
      "so one "
      "would overwrite the other\n  suggestion: rename \"maps\" so the two differ by more than case",
      Native("npcs/Goblin.md") +
          ": error: \"Goblin.md\" differs from \"GOBLIN.md\" only in case — Windows and macOS treat them as "
          "one name, "
          "so one would overwrite the other\n  suggestion: rename \"Goblin.md\" so the two differ by more "
          "than case",
      Native("npcs/goblin.md") +
          ": error: \"goblin.md\" differs from \"GOBLIN.md\" only in case — Windows and macOS treat them as "
          "one name, "
          "so one would overwrite the other\n  suggestion: rename \"goblin.md\" so the two differ by more "
          "than case",
  };
  // The root is the target here, so its own name is not among the checked ones.
  EXPECT_EQ(Texts(CheckPortability(root, root)), want);
}

TEST(CheckPortabilityTest, TargetsBelowTheRoot) {
  if (!PosixNames()) GTEST_SKIP() << "Windows cannot hold these names";
  testing::TempDir root;
  root.Write("bad:dir/ok.md", "x");
  root.Write("bad:dir/NUL", "x");
  root.Write("a/b/c?.md", "x");
  // A folder target is checked by its own name; a file target alone, with the path budget.
  std::vector<Diagnostic> folder = CheckPortability(root.path(), root.Path("bad:dir"));
  // The folder's own colon and the file "NUL" make two; "ok.md" adds none, although the folder
  // above it has a bad name.
  ASSERT_EQ(folder.size(), 2u);
  EXPECT_EQ(folder[0].File, "bad:dir");
  // The folder's suggestion stops after the rename, while the file's below goes on with the "vq
  // mv" advice.
  EXPECT_EQ(folder[0].Suggestion, "rename it to \"bad dir\"");
  EXPECT_EQ(folder[1].File, Native("bad:dir/NUL"));
  EXPECT_EQ(folder[1].Suggestion,
            "rename it to something like \"NUL-notes\" — use \"vq mv\" so links to it are rewritten");

  // With a file as target the tree is not walked, so the only finding is the one for its own
  // question mark.
  std::vector<Diagnostic> file = CheckPortability(root.path(), root.Path("a/b/c?.md"));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].File, Native("a/b/c?.md"));

  // A target that does not exist gives an empty result rather than an error.
  EXPECT_TRUE(CheckPortability(root.path(), root.Path("missing")).empty());
}

// Sets one file on the limit, one a byte past it, and a folder well beyond it; only the second
// file may be reported.
TEST(CheckPortabilityTest, FilePathsBeyondTheBudgetOnly) {
  if (!PosixNames())
    GTEST_SKIP() << "with the temporary folder, these paths pass Windows' 260-character limit";
  testing::TempDir root;
  const std::string folder(100, 'f');
  // The name fills what the folder and the slash leave: 170 - 100 - 1 = 69 letters, so the path is
  // exactly 170 bytes. The next line adds one more, for 171.
  const std::string at = folder + "/" + std::string(170 - folder.size() - 1, 'a');  // 170 bytes
  const std::string over = folder + "/" + std::string(171 - folder.size() - 1, 'b');
  const std::string deepFolder = folder + "/" + std::string(100, 'g');  // 201 bytes, a folder
  root.Write(at, "x");
  root.Write(over, "x");
  // The folder stays empty, since a file inside would be over the budget itself and add a second
  // finding.
  root.Mkdir(deepFolder);
  std::vector<Diagnostic> got = CheckPortability(root.path(), root.path());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].File, Native(over));
  EXPECT_EQ(got[0].Severity, SeverityWarning);
  EXPECT_EQ(got[0].Message,
            "path is 171 characters, which leaves too little room under Windows' 260-character limit once "
            "the project "
            "root and the .vq-trash/<batch>/files/ prefix are added");
  EXPECT_EQ(got[0].Suggestion, "shorten a folder or file name along this path, or flatten a level");
}

TEST(CheckPortabilityTest, PathBudgetCountsBytes) {
  testing::TempDir root;
  std::string accented;
  // Two bytes a letter put the path over the budget of 170, while a count of letters would stay at
  // 86 and report nothing.
  for (int i = 0; i < 86; ++i) accented += "\xC3\xA9";  // 86 letters, 172 bytes
  root.Write(accented, "x");
  std::vector<Diagnostic> got = CheckPortability(root.path(), root.path());
  ASSERT_EQ(got.size(), 1u);
  // The first 21 characters reach just past the number, which is all that matters here.
  EXPECT_EQ(got[0].Message.substr(0, 21), "path is 172 character");
}

}  // namespace
}  // namespace vq::validate
