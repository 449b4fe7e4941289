/*
 * Checks shell completion of the command tree by running command lines through RunCaptured and
 * comparing what they print. One half sends the hidden request commands that a shell calls while
 * the user types; the other half checks the generated scripts that make those calls. Each run gets
 * a fresh tree from NewRootCommand, so flags parsed in one run cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "cli/root.h"
#include "cmdline/run_capture.h"
#include "platform/path.h"
#include "platform/process.h"
#include "testsupport/test_util.h"

namespace vq::cli {

using cmdline::Captured;
using cmdline::RunCaptured;

namespace {

// The last word of a line is the one being completed. An empty last word means a new word was
// started: {"sy"} finishes the word to "sync", while {"sync", ""} asks what may follow it and gets
// "status".
TEST(CompletionTest, RequestsAnswerCandidatesAndADirective) {
  struct Case {
    std::vector<std::string> line;  // after "__completeNoDesc"
    // Candidates, one per line, then a colon and the directive number: 4 tells the shell not to
    // offer file names, 0 leaves its default in place.
    std::string want;
  };
  const Case cases[] = {
      {{"sy"}, "sync\n:4\n"},
      {{"s"}, "schema\nshared\nshow\nskill\nsplit-card\nsync\n:4\n"},
      {{"he"}, "help\n:4\n"},
      {{"sync", ""}, "status\n:4\n"},
      {{"trash", "re"}, "restore\n:4\n"},
      {{"trash", "restore", ""}, ":0\n"},  // arguments are paths: the shell offers files
      {{"sync", "--w"}, "--watch\n:4\n"},
      {{"sync", "-"}, "--dry-run\n-n\n--help\n-h\n--watch\n-w\n:4\n"},
      {{"show", "--version", ""}, ":0\n"},                             // the value of a flag
      {{"history", "-l", "5", "--"}, "--help\n:4\n"},                  // --limit is set already
      {{"cards", "search", "--level", "1", "--le"}, "--level\n:4\n"},  // lists repeat
      {{"completion", ""}, "bash\nfish\npowershell\nzsh\n:4\n"},
      {{"nothing", ""}, ":4\n"},
      {{"--ver"}, "--version\n:4\n"},
  };
  for (const Case& c : cases) {
    auto root = NewRootCommand();
    std::vector<std::string> line = {"__completeNoDesc"};
    line.insert(line.end(), c.line.begin(), c.line.end());
    Captured r = RunCaptured(*root, line);
    EXPECT_OK(r.err);
    EXPECT_EQ(r.out, c.want) << line.back();
  }
}

// The directive's name goes to the error stream, so the output holds just what the shell script
// has to parse.
TEST(CompletionTest, DescriptionsFollowATab) {
  auto root = NewRootCommand();
  Captured r = RunCaptured(*root, {"__complete", "trash", ""});
  EXPECT_EQ(r.out,
            "empty\tPermanently delete all trashed files in this project\n"
            "list\tList trash batches in this project, newest first\n"
            "restore\tRestore files from a trash batch back to their original locations\n:4\n");
  EXPECT_EQ(r.err_text, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");
}

TEST(CompletionTest, RequestCommandStaysOutOfSightOtherwise) {
  auto root = NewRootCommand();
  Captured help = RunCaptured(*root, {"--help"});
  // This also covers __completeNoDesc, which starts with the same text.
  EXPECT_EQ(help.out.find("__complete"), std::string::npos);
  auto again = NewRootCommand();
  Captured typo = RunCaptured(*again, {"__complet"});
  EXPECT_EQ(typo.err_text.find("Did you mean"), std::string::npos) << typo.err_text;
}

TEST(CompletionTest, ScriptsForEveryShell) {
  struct Case {
    std::string shell;
    // The statement that hooks the completion function up to the shell.
    std::string marker;
  };
  const Case cases[] = {
      {"bash", "complete -F __vq_complete vq"},
      {"zsh", "compdef _vq vq"},
      {"fish", "complete -c vq -f -a '(__vq_complete)'"},
      {"powershell", "Register-ArgumentCompleter -CommandName 'vq'"},
  };
  for (const Case& c : cases) {
    auto root = NewRootCommand();
    Captured r = RunCaptured(*root, {"completion", c.shell});
    EXPECT_OK(r.err);
    EXPECT_NE(r.out.find(c.marker), std::string::npos) << c.shell;
    EXPECT_NE(r.out.find("__complete"), std::string::npos) << c.shell;
  }
  auto root = NewRootCommand();
  Captured nodesc = RunCaptured(*root, {"completion", "zsh", "--no-descriptions"});
  EXPECT_NE(nodesc.out.find("__completeNoDesc"), std::string::npos);
}

// With -n a shell parses the script on its standard input without running it, so a quoting or
// nesting mistake shows up as a non-zero exit code.
TEST(CompletionTest, ScriptsPassTheirShellsSyntaxCheck) {
  struct Case {
    std::string shell;
    bool required;  // bash is on every POSIX system; the rest are checked where installed
  };
  const bool posix = filepath::kSeparator == '/';
  const Case cases[] = {{"bash", posix}, {"zsh", false}, {"fish", false}};
  for (const Case& c : cases) {
    auto root = NewRootCommand();
    Captured r = RunCaptured(*root, {"completion", c.shell});
    platform::ProcessSpec spec;
    spec.argv = {c.shell, "-n"};
    auto result = platform::RunProcess(spec, r.out);
    // A failed start counts as a missing shell where the shell is optional. For a required bash it
    // falls through to ASSERT_OK and fails the test. A script that does not parse still gives an
    // ok result and is caught by the exit code.
    if (!result.ok() && !c.required) {
      std::cout << c.shell << " is not installed; its script was not checked\n";
      continue;
    }
    ASSERT_OK(result);
    EXPECT_EQ(result->exit_code, 0) << c.shell << ": " << result->err;
  }
}

TEST(CompletionTest, CompletionGroupHelp) {
  auto root = NewRootCommand();
  Captured r = RunCaptured(*root, {"completion"});
  EXPECT_OK(r.err);
  EXPECT_TRUE(
      r.out.starts_with("Generate the autocompletion script for vq for the specified shell.\n"
                        "See each sub-command's help for details on how to use the generated script.\n\n"
                        "Usage:\n  vq completion [command]\n"))
      << r.out;
  // The second command line needs its own tree.
  auto again = NewRootCommand();
  Captured bash = RunCaptured(*again, {"help", "completion", "bash"});
  EXPECT_NE(bash.out.find("\tsource <(vq completion bash)\n"), std::string::npos) << bash.out;
  EXPECT_NE(bash.out.find("\nUsage:\n  vq completion bash\n\nFlags:\n"), std::string::npos) << bash.out;
  EXPECT_NE(bash.out.find("      --no-descriptions   disable completion descriptions\n"), std::string::npos);
}

}  // namespace
}  // namespace vq::cli
