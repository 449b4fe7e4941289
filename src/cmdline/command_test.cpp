/*
 * Runs whole command lines against a small command tree and compares the captured output, error
 * text and returned error with the exact wording users see. Running a line changes the tree, since
 * parsed flag values stay in it, so tests that run one build a fresh Tree per line. Most handlers
 * note their path, arguments and limit in the Tree; a seen_path that is still empty shows that no
 * recording handler ran. The last test skips the tree and calls the argument rules directly.
 */
#include "cmdline/command.h"

#include <gtest/gtest.h>

#include "cmdline/run_capture.h"
#include "testsupport/test_util.h"

namespace vq::cmdline {
namespace {

// A small tree in the shape of the real one: a root with a version, a command with an argument
// rule and flags, a runnable command with a subcommand, and a group.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "An app — short");
  std::vector<std::string> seen_args;
  std::string seen_path;
  // Stays -1 unless a command that defines "limit" runs, which tells "no such flag" apart from the
  // flag's default of 20.
  int64_t limit = -1;

  Tree() {
    root->version = "v1.2.3";
    // Captures this, so a Tree must stay where it was built: moving it would leave the handlers
    // writing to the old object.
    auto record = [this](Command& cmd, const std::vector<std::string>& args) {
      seen_path = cmd.CommandPath();
      seen_args = args;
      // The lookup comes first because sync and status share this handler without having the flag;
      // GetInt would return an error there, which must not be dereferenced.
      if (cmd.Flags().Lookup("limit") != nullptr) limit = *cmd.GetInt("limit");
      return Error();
    };
    // The tree owns the child. The reference stays good while siblings are added, because children
    // are held by pointer.
    Command& copy = root->AddCommand(std::make_unique<Command>("copy <src> <dst>", "Copy a thing"));
    copy.args = ExactArgs(2);
    copy.run = record;
    copy.Flags().Bool("force", "f", false, "overwrite");
    copy.Flags().Int("limit", "l", 20, "maximum number");

    Command& sync =
        root->AddCommand(std::make_unique<Command>("sync", "Sync things", "Sync things, at length."));
    sync.run = record;
    sync.Flags().Bool("watch", "w", false, "keep going");
    Command& status = sync.AddCommand(std::make_unique<Command>("status", "Show status"));
    status.run = record;

    Command& group = root->AddCommand(std::make_unique<Command>("bin", "Manage the bin"));
    Command& empty = group.AddCommand(std::make_unique<Command>("empty", "Empty the bin"));
    empty.run = [](Command&, const std::vector<std::string>&) { return Error::New("the bin is stuck"); };
    Command& quiet = group.AddCommand(std::make_unique<Command>("quiet", "Fail without usage"));
    quiet.run = [](Command& cmd, const std::vector<std::string>&) {
      // Set inside the handler, so it counts only for errors returned from here on; the flag has
      // to be read after the handler returns.
      cmd.silence_usage = true;
      return Error::New("no usage here");
    };
  }
};

// The completion and help commands and both flags are absent from Tree; the run adds them.
// Commands are listed by name, not in the order they were added.
const char kRootHelp[] =
    "An app — short\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  bin         Manage the bin\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  copy        Copy a thing\n"
    "  help        Help about any command\n"
    "  sync        Sync things\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for app\n"
    "  -v, --version   version for app\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// Descriptions line up behind the longest flag, "--limit int". A bool flag shows neither a type
// nor a default of false, while an int flag shows both.
const char kCopyUsage[] =
    "Usage:\n"
    "  app copy <src> <dst> [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --force       overwrite\n"
    "  -h, --help        help for copy\n"
    "  -l, --limit int   maximum number (default 20)\n";

TEST(CommandRunTest, RootAloneAndHelpFormsPrintTheRootHelp) {
  // The first element spells out its type so that the list's type can be deduced; the shorter ones
  // convert to it.
  for (const std::vector<std::string>& line : {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}}) {
    Tree t;
    Captured r = RunCaptured(*t.root, line);
    EXPECT_OK(r.err);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err_text, "");
  }
}

TEST(CommandRunTest, VersionFlagOnTheRootOnly) {
  // In "-v sync" the word after the flag does not select the sync command: the root still answers
  // with its version.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--version"}, {"-v"}, {"-v", "sync"}}) {
    Tree t;
    Captured r = RunCaptured(*t.root, line);
    EXPECT_OK(r.err);
    EXPECT_EQ(r.out, "app v1.2.3\n");
  }
  Tree t;
  // The version flag is added to the root alone, so below it the same word is an ordinary unknown
  // flag.
  Captured r = RunCaptured(*t.root, {"sync", "--version"});
  EXPECT_EQ(r.err.message(), "unknown flag: --version");
}

TEST(CommandRunTest, HandlersGetPositionalsAndFlags) {
  struct Case {
    std::vector<std::string> line;
    std::string path;
    std::vector<std::string> args;
    int64_t limit;
  };
  // Flags may stand before or between positionals, and "--" ends them, so "-a" arrives as an
  // argument. An unknown word below sync is passed to sync as an argument, unlike one directly
  // below the root, which is an error.
  const Case cases[] = {
      {{"copy", "a", "b"}, "app copy", {"a", "b"}, 20},
      {{"copy", "-l", "3", "a", "b"}, "app copy", {"a", "b"}, 3},
      {{"copy", "a", "--limit=4", "b"}, "app copy", {"a", "b"}, 4},
      {{"copy", "--", "-a", "b"}, "app copy", {"-a", "b"}, 20},
      {{"sync"}, "app sync", {}, -1},
      {{"sync", "status"}, "app sync status", {}, -1},
      {{"sync", "status", "extra"}, "app sync status", {"extra"}, -1},
      {{"sync", "other"}, "app sync", {"other"}, -1},
  };
  for (const Case& c : cases) {
    Tree t;
    Captured r = RunCaptured(*t.root, c.line);
    EXPECT_OK(r.err) << c.path;
    EXPECT_EQ(t.seen_path, c.path);
    EXPECT_EQ(t.seen_args, c.args) << c.path;
    EXPECT_EQ(t.limit, c.limit) << c.path;
    EXPECT_EQ(r.err_text, "");
  }
}

TEST(CommandRunTest, ErrorsArePrintedWithTheUsage) {
  struct Case {
    std::vector<std::string> line;
    std::string want_err;
  };
  // The errors come from three stages: the argument rule, flag parsing and the handler itself.
  // Except where the handler silences it, the usage text follows with one more newline after it.
  const Case cases[] = {
      {{"copy", "a"}, "Error: accepts 2 arg(s), received 1\n" + std::string(kCopyUsage) + "\n"},
      {{"copy", "--nope", "a", "b"}, "Error: unknown flag: --nope\n" + std::string(kCopyUsage) + "\n"},
      {{"copy", "-l", "x", "a", "b"},
       "Error: invalid argument \"x\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"x\": invalid "
       "syntax\n" +
           std::string(kCopyUsage) + "\n"},
      {{"bin", "empty"},
       "Error: the bin is stuck\nUsage:\n  app bin empty [flags]\n\nFlags:\n  -h, --help   help for "
       "empty\n\n"},
      {{"bin", "quiet"}, "Error: no usage here\n"},
  };
  for (const Case& c : cases) {
    Tree t;
    Captured r = RunCaptured(*t.root, c.line);
    EXPECT_FALSE(r.err.ok());
    EXPECT_EQ(r.err_text, c.want_err);
    EXPECT_EQ(r.out, "");
    // The two bin handlers do run, but they record nothing, so the check holds for those cases as
    // well.
    EXPECT_EQ(t.seen_path, "") << "no handler may run after a parse error";
  }
}

TEST(CommandRunTest, FlagsAreLocalToTheirCommand) {
  Tree t;
  // The words lead to status, which then parses all the flags on the line. It has no -w of its own
  // and rejects the one defined on sync.
  Captured r = RunCaptured(*t.root, {"sync", "-w", "status"});
  EXPECT_EQ(r.err.message(), "unknown shorthand flag: 'w' in -w");
  EXPECT_EQ(t.seen_path, "");
}

TEST(CommandRunTest, UnknownCommandOfTheRootSuggestsCloseNames) {
  struct Case {
    std::string word;
    std::string suggestions;
  };
  // A name is suggested when it is a near miss ("synk"), when the word is its beginning ("co") or
  // when only the case differs. "status" exists, but below sync, and brings no suggestion.
  const Case cases[] = {
      {"status", ""},
      {"synk", "\n\nDid you mean this?\n\tsync\n"},
      {"co", "\n\nDid you mean this?\n\tcompletion\n\tcopy\n"},
      {"SYNC", "\n\nDid you mean this?\n\tsync\n"},
      {"hlp", ""},  // the help command is never suggested
  };
  for (const Case& c : cases) {
    Tree t;
    Captured r = RunCaptured(*t.root, {c.word, "x"});
    ASSERT_FALSE(r.err.ok());
    EXPECT_EQ(r.err_text, "Error: unknown command \"" + c.word + "\" for \"app\"" + c.suggestions +
                              "\nRun 'app --help' for usage.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandRunTest, GroupsPrintTheirHelpForAnyWord) {
  // Command names fill at least 11 columns plus a space, even here where the longest has 5
  // letters, so lists of different groups line up.
  const std::string want =
      "Manage the bin\n\nUsage:\n  app bin [command]\n\nAvailable Commands:\n"
      "  empty       Empty the bin\n  quiet       Fail without usage\n\nFlags:\n  -h, --help   help for "
      "bin\n\n"
      "Use \"app bin [command] --help\" for more information about a command.\n";
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"bin"}, {"bin", "nothing"}, {"bin", "--help"}, {"help", "bin"}}) {
    Tree t;
    Captured r = RunCaptured(*t.root, line);
    EXPECT_OK(r.err);
    EXPECT_EQ(r.out, want);
  }
}

TEST(CommandRunTest, HelpOfARunnableCommandWithSubcommands) {
  Tree t;
  Captured r = RunCaptured(*t.root, {"help", "sync"});
  EXPECT_OK(r.err);
  // The long help replaces the short one, and there are two usage lines because sync can both run
  // and lead to a subcommand.
  EXPECT_EQ(r.out,
            "Sync things, at length.\n\nUsage:\n  app sync [flags]\n  app sync [command]\n\n"
            "Available Commands:\n  status      Show status\n\nFlags:\n  -h, --help    help for sync\n"
            "  -w, --watch   keep going\n\nUse \"app sync [command] --help\" for more information about a "
            "command.\n");
  EXPECT_EQ(t.seen_path, "") << "help must not run the handler";
}

TEST(CommandRunTest, UnknownHelpTopic) {
  Tree t;
  // An unknown topic is no failure: the run returns no error, yet the message and the root's usage
  // go to the error stream, with all the words listed.
  Captured r = RunCaptured(*t.root, {"help", "nope", "x"});
  EXPECT_OK(r.err);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err_text.starts_with("Unknown help topic [`nope` `x`]\nUsage:\n  app [command]\n"))
      << r.err_text;
}

TEST(CommandRunTest, ReadingFlagsByName) {
  Tree t;
  ASSERT_OK(RunCaptured(*t.root, {"copy", "-f", "a", "b"}).err);
  // The index relies on the run above, which added the completion command: sorted, the children
  // are bin, completion, copy. Before a run, index 2 would be sync, hence the name check that
  // follows.
  Command& copy = *t.root->Commands()[2];
  ASSERT_EQ(copy.Name(), "copy");
  EXPECT_TRUE(*copy.GetBool("force"));
  EXPECT_EQ(copy.GetString("force").error().message(), "trying to get string value of flag of type bool");
  EXPECT_EQ(copy.GetBool("missing").error().message(), "flag accessed but not defined: missing");
}

TEST(CommandRunTest, HandlersReadTheTreesInput) {
  Tree t;
  Command& bin = *t.root->Commands()[0];
  ASSERT_EQ(bin.Name(), "bin");
  Command& ask = bin.AddCommand(std::make_unique<Command>("ask", "Ask"));
  std::string answer;
  // The handler keeps a reference to answer, which must therefore outlive the run.
  ask.run = [&answer](Command& cmd, const std::vector<std::string>&) {
    cmd.Out() << "Continue? [y/N] ";
    std::getline(cmd.In(), answer);
    return Error();
  };
  std::istringstream in("y\nignored\n");
  // Set on the root but read by a command two levels down, since the whole tree shares its
  // streams. Only the pointer is kept, so the stream must outlive the run.
  t.root->SetIn(&in);
  Captured r = RunCaptured(*t.root, {"bin", "ask"});
  EXPECT_OK(r.err);
  EXPECT_EQ(r.out, "Continue? [y/N] ");
  EXPECT_EQ(answer, "y");
}

TEST(ArgsRuleTest, Messages) {
  Command cmd("x", "");
  struct Case {
    ArgsRule rule;
    int count;
    std::string want;  // "" accepts
  };
  // Limits are inclusive: RangeArgs(1, 2) accepts 2, and RangeArgs(1, 3) rejects 4. NoArgs words
  // its error as an unknown command and names the first argument, a0.
  const Case cases[] = {
      {ExactArgs(1), 1, ""},
      {ExactArgs(2), 1, "accepts 2 arg(s), received 1"},
      {MaximumNArgs(1), 0, ""},
      {MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {MinimumNArgs(2), 3, ""},
      {MinimumNArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {RangeArgs(1, 2), 2, ""},
      {RangeArgs(1, 2), 0, "accepts between 1 and 2 arg(s), received 0"},
      {RangeArgs(1, 3), 4, "accepts between 1 and 3 arg(s), received 4"},
      {NoArgs(), 0, ""},
      {NoArgs(), 1, "unknown command \"a0\" for \"x\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (int i = 0; i < c.count; ++i) args.push_back("a" + std::to_string(i));
    Error err = c.rule(cmd, args);
    EXPECT_EQ(err.ok() ? "" : err.message(), c.want);
  }
}

}  // namespace
}  // namespace vq::cmdline
