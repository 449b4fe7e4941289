/*
 * Checks the command tree from the outside: tests build it with NewRootCommand, run command lines
 * through RunCaptured and compare the returned error or the captured text. They cover argument
 * counts, flag binding, and the help of the root and of single commands. Tests build a fresh tree
 * for each case or unrelated run, because parsed flag values stay in a tree and, for add-session,
 * use and mv, in variables that the trees share. Much of the expected text is exact, so rewording
 * a command's help in the tree means changing it here too.
 */
#include "cli/root.h"

#include <gtest/gtest.h>

#include "cli/help_texts.h"
#include "cmdline/run_capture.h"
#include "testsupport/home_fixture.h"
#include "testsupport/test_util.h"

namespace vq::cli {

using cmdline::Captured;
using cmdline::Command;
using cmdline::RunCaptured;

namespace {

// Resolves a path of command names to its command. Words left over in args mean that only the
// front of the path matched, as with {"show", "nothing"}, and that counts as not found. The
// pointer belongs to the tree, so it must not be used after root is gone.
Command* FindCommand(Command& root, const std::vector<std::string>& path) {
  Command::Found found = root.Find(path);
  return found.err.ok() && found.args.empty() ? found.cmd : nullptr;
}

TEST(RootTest, ArgumentRulesRejectWrongCounts) {
  struct Case {
    std::vector<std::string> line;
    std::string want;
  };
  // Where a rule has both a lower and an upper bound, as for clone and diff, both sides are tried.
  // Command names do not count as arguments: {"trash", "restore"} resolves to the restore command
  // and leaves 0, one short of its minimum.
  const Case cases[] = {
      {{"clone"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"clone", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"use", "a"}, "requires at least 2 arg(s), only received 1"},
      {{"mv", "a"}, "accepts 2 arg(s), received 1"},
      {{"add-campaign"}, "accepts 1 arg(s), received 0"},
      {{"add-session", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"app", "add", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"app", "remove", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"cards", "search", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"diff"}, "accepts between 1 and 3 arg(s), received 0"},
      {{"diff", "a", "1", "2", "3"}, "accepts between 1 and 3 arg(s), received 4"},
      {{"join-card"}, "accepts 1 arg(s), received 0"},
      {{"restore", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"show"}, "accepts 1 arg(s), received 0"},
      {{"skill", "describe"}, "accepts 1 arg(s), received 0"},
      {{"split-card", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"trash", "restore"}, "requires at least 1 arg(s), only received 0"},
  };
  for (const Case& c : cases) {
    auto root = NewRootCommand();
    Captured r = RunCaptured(*root, c.line);
    // An assertion and not an expectation, so that a line accepted by mistake stops the test here,
    // before a message is read from an error that is not there. The wanted text is printed to show
    // which case failed.
    ASSERT_FALSE(r.err.ok()) << c.want;
    EXPECT_EQ(r.err.message(), c.want);
  }
}

// "status" exists only below sync, so at the top level it must be reported as unknown and not be
// found in the subtree. The text checked is what the user sees on the error stream, with the hint
// about help.
TEST(RootTest, StatusBelongsToSyncOnly) {
  auto root = NewRootCommand();
  Captured r = RunCaptured(*root, {"status"});
  EXPECT_EQ(r.err_text, "Error: unknown command \"status\" for \"vq\"\nRun 'vq --help' for usage.\n");
}

// In a home of its own: the handler runs and finds no credentials.
using RootHomeTest = config::HomeFixture;

TEST_F(RootHomeTest, ShowHasItsOwnShortVersionFlag) {
  auto root = NewRootCommand();
  // The 3 must be taken as the value of -v. If -v were a plain switch here, "3" and "x.md" would
  // count as two arguments and ExactArgs(1) would refuse the line.
  Captured r = RunCaptured(*root, {"show", "-v", "3", "x.md"});
  // This message comes from behind the handler, so it proves that parsing and the argument rule
  // both passed.
  EXPECT_EQ(r.err.message(), "not logged in. Run `vq login` first");
  Command* show = FindCommand(*root, {"show"});
  // Stops the test before the null pointer would be followed in the next lines.
  ASSERT_NE(show, nullptr);
  // The parsed value can still be read from the tree after the run, although the handler ended
  // with an error.
  EXPECT_EQ(*show->GetInt("version"), 3);
  EXPECT_EQ(show->Flags().Lookup("version")->shorthand(), "v");

  // The same -v on the root itself prints the version. A new tree keeps this run apart from the
  // values parsed above.
  auto fresh = NewRootCommand();
  Captured version = RunCaptured(*fresh, {"-v"});
  EXPECT_OK(version.err);
  EXPECT_EQ(version.out, "vq v0.0.7\n");
}

// Follows the shared variables through three trees. The results of the runs are dropped on
// purpose: the handlers may fail in the test's directory, but the flags are parsed before that,
// and only the variables matter here.
TEST(RootTest, ProcessWideVariablesFollowTheirFlags) {
  auto root = NewRootCommand();
  (void)RunCaptured(*root, {"add-session", "--number", "4", "--title", "The Keep"});
  EXPECT_EQ(addSessionNumber, 4);
  EXPECT_EQ(addSessionTitle, "The Keep");
  (void)RunCaptured(*root, {"mv", "-nf", "a", "b"});
  // -nf is two short flags in one word, so both variables must be set.
  EXPECT_TRUE(mvDryRun);
  EXPECT_TRUE(mvForce);
  // Building this tree already resets the add-session and mv variables, which is why they are
  // checked above this line.
  auto again = NewRootCommand();
  (void)RunCaptured(*again, {"use", "--rename", "young", "--force", "a", "s"});
  EXPECT_EQ(useRename, "young");
  EXPECT_TRUE(useForce);
  // A new tree binds the variables afresh, at their defaults.
  auto fresh = NewRootCommand();
  // The fresh tree is never run; building it is enough. useRename goes from "young" to empty and
  // useForce from true to false at that moment, while the other four had been reset when `again`
  // was built.
  EXPECT_EQ(addSessionNumber, 0);
  EXPECT_EQ(addSessionTitle, "");
  EXPECT_FALSE(mvDryRun);
  EXPECT_FALSE(mvForce);
  EXPECT_EQ(useRename, "");
  EXPECT_FALSE(useForce);
}

// Running with no words at all prints the root's help and is not an error. The whole text is
// compared, so adding, removing or rewording a top-level command must be matched here. completion
// and help are in the list although root.cpp does not add them.
TEST(RootTest, RootHelpListsEveryCommand) {
  auto root = NewRootCommand();
  Captured r = RunCaptured(*root, {});
  EXPECT_OK(r.err);
  EXPECT_EQ(r.out,
            "Tomekeep CLI — sync your campaign files\n\nUsage:\n  vq [command]\n\nAvailable Commands:\n"
            "  add-campaign Add a new campaign to the current project\n"
            "  add-session  Add a new session to a campaign\n"
            "  app          Launch Tomekeep menu bar app with background sync\n"
            "  cards        Search and inspect card-style content (spells, items, etc.)\n"
            "  clone        Clone a project from Tomekeep\n"
            "  completion   Generate the autocompletion script for the specified shell\n"
            "  delete       Delete a project from Tomekeep\n"
            "  diff         Compare file versions\n"
            "  help         Help about any command\n"
            "  history      Show version history for files\n"
            "  image        Wire image files into your markdown content\n"
            "  init         Initialize a new project in the current directory\n"
            "  join-card    Join previously split cards back into one\n"
            "  login        Log in to Tomekeep\n"
            "  mv           Move or rename a file and rewrite all references to it\n"
            "  restore      Restore a file to a previous version\n"
            "  schema       Manage content-type validation schemas\n"
            "  shared       List projects other people have shared with you\n"
            "  show         Show the content of a file version\n"
            "  skill        List and describe available skills for AI agents\n"
            "  split-card   Split a content card into multiple cards\n"
            "  sync         Sync campaign files to Tomekeep\n"
            "  trash        Manage locally-deleted files held in .vq-trash\n"
            "  use          Copy existing content from the Library or another session into a session\n"
            "  validate     Validate campaign markdown files\n\n"
            "Flags:\n  -h, --help      help for vq\n  -v, --version   version for vq\n\n"
            "Use \"vq [command] --help\" for more information about a command.\n");
}

// The cases also ask for help in three ways: with --help, with -h, and with the help command
// followed by a name. In the flag blocks, the non-zero number defaults are shown, such as
// "(default 550)", while empty strings and false switches show none.
TEST(RootTest, FlagBlocksOfCommandsWithManyFlags) {
  struct Case {
    std::vector<std::string> line;
    std::string flags;
  };
  const Case cases[] = {
      {{"cards", "search", "--help"},
       "Flags:\n"
       "  -c, --class strings    filter by class (substring, case-insensitive); repeatable or comma list\n"
       "  -h, --help             help for search\n"
       "      --json             emit JSON instead of a table\n"
       "  -l, --level strings    filter by spell level (0|1|...|9, 'cantrip', '1st-level'); repeatable or "
       "comma list\n"
       "      --root string      override project root (default: walk up from cwd to find Library/)\n"
       "  -s, --school strings   filter by school (substring, case-insensitive); repeatable or comma list\n"},
      {{"help", "split-card"},
       "Flags:\n"
       "  -h, --help        help for split-card\n"
       "  -l, --limit int   max description length per card in characters (default 550)\n"
       "  -n, --parts int   number of cards to split into (default 2)\n"},
      {{"image", "attach", "-h"},
       "Flags:\n"
       "      --alt string       alt text for the image (default: H1 from markdown)\n"
       "  -h, --help             help for attach\n"
       "      --image string     image file to reference\n"
       "      --level int        heading level for new sections (default 2)\n"
       "      --md string        markdown file to update\n"
       "      --section string   heading text (e.g. 'Portrait', 'Illustration')\n"},
      {{"login", "--help"},
       "Flags:\n"
       "      --env string   Target environment: \"dev\", \"staging\", or \"\" (production)\n"
       "  -h, --help         help for login\n"
       "      --local        Save credentials to .vq/config.json in the current directory instead of "
       "~/.vq/\n"},
  };
  for (const Case& c : cases) {
    auto root = NewRootCommand();
    Captured r = RunCaptured(*root, c.line);
    EXPECT_OK(r.err);
    // Only the flag block is searched for, and the text around it may change. The leading blank
    // line ties the match to the start of a section, and the whole output is printed on failure.
    EXPECT_NE(r.out.find("\n\n" + c.flags), std::string::npos) << r.out;
  }
}

// Compares the long help table with two lists of paths, one that must have a text and one that
// must not. A path misspelt in the table would otherwise go unnoticed, because the lookup simply
// gives an empty string.
TEST(RootTest, LongHelpBelongsToTheListedCommands) {
  const std::string with_long[] = {
      "vq add-session",  "vq app",        "vq app install",     "vq app add",
      "vq cards search", "vq clone",      "vq delete",          "vq diff",
      "vq history",      "vq image",      "vq join-card",       "vq mv",
      "vq restore",      "vq schema",     "vq schema describe", "vq schema example",
      "vq show",         "vq split-card", "vq trash",           "vq trash restore",
      "vq use",          "vq validate"};
  for (const std::string& path : with_long) EXPECT_NE(LongHelp(path), "") << path;
  for (const char* path : {"vq", "vq login", "vq sync", "vq init", "vq trash list", "vq skill"}) {
    EXPECT_EQ(LongHelp(path), "") << path;
  }
  // Examples name the program the way users type it.
  for (const char* path : {"vq mv", "vq validate", "vq cards search", "vq schema describe"}) {
    // The first three characters of each path are "vq ", so the search is for a new line, two
    // spaces of indent and "vq ".
    EXPECT_NE(LongHelp(path).find("\n  " + std::string(path).substr(0, 3)), std::string::npos) << path;
  }
  auto root = NewRootCommand();
  Captured r = RunCaptured(*root, {"help", "trash", "restore"});
  // Checks the way from the table to the screen: the text found under "vq trash restore" must open
  // the help of that command, followed by its usage line. This fails if Add looks up the long help
  // under another path.
  EXPECT_TRUE(r.out.starts_with(LongHelp("vq trash restore") +
                                "\n\nUsage:\n  vq trash restore <batch-id> [<path>...] [flags]\n"))
      << r.out;
}

}  // namespace
}  // namespace vq::cli
