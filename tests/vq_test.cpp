// The vq program as users run it: exit statuses and the exact texts on both streams.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "program_runner.h"

namespace vq::e2e {
namespace {

// Runs the built vq in a ProgramRunner's private folders and checks statuses and texts for help,
// argument and flag errors, the trash commands and shell completion. Vq passes on a command line
// and optional standard input; what one run leaves on disk stays for the next run with the same
// runner. Tests that chain commands therefore share a runner and depend on their order, while the
// table tests take a new one for each case. The completion tests bypass Vq: they start a shell
// that finds the program through the VQ variable, load the generated script and compare the
// candidates.
ProgramRun Vq(ProgramRunner& runner, const std::vector<std::string>& args, const std::string& input = "") {
  return runner.Run(VqProgram(), args, input);
}

// Text without a newline comes back whole, since find then returns npos and substr takes
// everything. Errors are compared this way where usage text follows them.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(VqTest, VersionFlagPrintsTheBuildVersion) {
  for (const char* flag : {"--version", "-v"}) {
    ProgramRunner runner;
    ProgramRun r = Vq(runner, {flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "vq v0.0.7\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(VqTest, AloneItPrintsTheRootHelp) {
  ProgramRunner runner;
  ProgramRun r = Vq(runner, {});
  EXPECT_EQ(r.exit_code, 0);
  // The start and the end are fixed while the rest of the command list stays open, so a new
  // command further down does not break the test.
  EXPECT_TRUE(
      r.out.starts_with("Tomekeep CLI — sync your campaign files\n\nUsage:\n  vq [command]\n\n"
                        "Available Commands:\n  add-campaign Add a new campaign to the current project\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\nUse \"vq [command] --help\" for more information about a command.\n"));
  EXPECT_EQ(r.err, "");
}

TEST(VqTest, WrongArgumentCountsFailWithTheRuleMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // One case for each kind of rule: a range, a minimum and an exact count. The command itself is
  // not counted, so `mv a.md` has received 1.
  const Case cases[] = {
      {{"clone"}, "Error: accepts between 1 and 2 arg(s), received 0"},
      {{"use", "Library/NPCs/a.md"}, "Error: requires at least 2 arg(s), only received 1"},
      {{"mv", "a.md"}, "Error: accepts 2 arg(s), received 1"},
  };
  for (const Case& c : cases) {
    ProgramRunner runner;
    ProgramRun r = Vq(runner, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.first_line;
    EXPECT_EQ(FirstLine(r.err), c.first_line);
    // The space after the command name ensures that the usage shown is that of the failing command
    // and not the root's.
    EXPECT_NE(r.err.find("\nUsage:\n  vq " + c.args[0] + " "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(VqTest, StatusIsASubcommandOfSyncOnly) {
  ProgramRunner runner;
  ProgramRun status = Vq(runner, {"sync", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, "No sync processes running.\n");

  ProgramRun unknown = Vq(runner, {"status"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "Error: unknown command \"status\" for \"vq\"\nRun 'vq --help' for usage.\n");
  EXPECT_EQ(unknown.out, "");

  // One letter away from `sync`, so a suggestion is added; `status` above gets none, although it
  // exists under sync.
  ProgramRun typo = Vq(runner, {"synk"});
  EXPECT_EQ(typo.err,
            "Error: unknown command \"synk\" for \"vq\"\n\nDid you mean this?\n\tsync\n\n"
            "Run 'vq --help' for usage.\n");
}

TEST(VqTest, ShowHasItsOwnDashV) {
  ProgramRunner runner;
  // Reaching the login error shows that 3 was taken as the value of -v. Read as the root's flag,
  // -v would have printed the version and succeeded.
  ProgramRun show = Vq(runner, {"show", "-v", "3", "x.md"});
  EXPECT_EQ(show.exit_code, 1);
  EXPECT_EQ(FirstLine(show.err), "Error: not logged in. Run `vq login` first");  // a fresh home has no credentials
  EXPECT_EQ(show.out, "");

  // The value is parsed before the handler runs, so this error appears instead of the login one.
  ProgramRun bad = Vq(runner, {"show", "-v", "three", "x.md"});
  EXPECT_EQ(
      FirstLine(bad.err),
      "Error: invalid argument \"three\" for \"-v, --version\" flag: strconv.ParseInt: parsing \"three\": "
      "invalid syntax");
}

TEST(VqTest, FlagErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // Covers long and short spellings of an unknown flag, a missing value and a value that is not a
  // number, plus an unknown flag with no command at all.
  const Case cases[] = {
      {{"sync", "--foo"}, "Error: unknown flag: --foo"},
      {{"history", "-x"}, "Error: unknown shorthand flag: 'x' in -x"},
      {{"history", "--limit"}, "Error: flag needs an argument: --limit"},
      {{"history", "-l"}, "Error: flag needs an argument: 'l' in -l"},
      {{"history", "-l", "abc"},
       "Error: invalid argument \"abc\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"abc\": invalid "
       "syntax"},
      {{"--foo"}, "Error: unknown flag: --foo"},
  };
  for (const Case& c : cases) {
    ProgramRunner runner;
    ProgramRun r = Vq(runner, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.first_line;
    EXPECT_EQ(FirstLine(r.err), c.first_line);
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos);
  }
}

TEST(VqTest, GroupsAlonePrintTheirHelp) {
  // The first element spells out its type because the loop cannot deduce one from bare braces.
  // `trash foo` shows that an unknown word after a group prints the group's help with status 0,
  // whereas an unknown command at the root fails.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"trash"}, {"trash", "foo"}, {"schema"}, {"cards"}, {"image"}, {"skill"}}) {
    ProgramRunner runner;
    ProgramRun r = Vq(runner, args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_NE(r.out.find("\nUsage:\n  vq " + args[0] + " [command]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(VqTest, TrashCommandsWorkOnTheProjectOfTheWorkingDirectory) {
  ProgramRunner runner;
  runner.tmp().Mkdir("work/Library");
  // No batch exists yet, so `latest` has nothing to resolve to and the command fails.
  ProgramRun none = Vq(runner, {"trash", "restore", "latest"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(FirstLine(none.err), "Error: trash is empty");
  EXPECT_EQ(none.out, "");

  // A batch written by hand: the folder name equals batchId, and the content lies under files/ at
  // the same relative path the manifest lists.
  runner.tmp().Write("work/.vq-trash/20261214-095710-3fa91c/manifest.json",
                     R"({"batchId":"20261214-095710-3fa91c","createdAt":"2026-12-14T09:57:10.5Z",)"
                     R"("reason":"server_delete","files":[{"path":"npcs/a.md","size":1}],"reviewed":false})");
  runner.tmp().Write("work/.vq-trash/20261214-095710-3fa91c/files/npcs/a.md", "A");
  ProgramRun list = Vq(runner, {"trash", "list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // The age between these two pieces depends on the clock, so the text around it is compared and
  // the age is left out.
  EXPECT_TRUE(list.out.starts_with("20261214-095710-3fa91c — 1 file(s), ")) << list.out;
  EXPECT_TRUE(list.out.ends_with(" ago\n  reason: server_delete\n  npcs/a.md\n")) << list.out;

  ProgramRun restore = Vq(runner, {"trash", "restore", "latest"});
  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(restore.out,
            "Restored 1 file(s) from 20261214-095710-3fa91c.\n\n"
            "Next sync will push the restored file(s) back to the server.\n");
  // The file returns to its path relative to the working directory, including the npcs folder,
  // which this test never created there.
  EXPECT_EQ(runner.tmp().Read("work/npcs/a.md"), "A");

  // The "y" is ready for a confirmation, but the restore has used up the one batch, so the command
  // reports an empty trash and asks nothing.
  ProgramRun empty = Vq(runner, {"trash", "empty"}, "y\n");
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out, "Trash is already empty.\n");
}

TEST(VqTest, NothingTouchesTheHomeFolderBeforeAHandler) {
  ProgramRunner runner;
  // These end in version, help, a wrong argument count or an unknown command, so no handler is
  // reached. They share one runner, so a file left in the home folder by any of them is still
  // there for the check below.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {}, {"help", "sync"}, {"clone"}, {"status"}}) {
    (void)Vq(runner, args);
  }
  auto entries = platform::FileSystem::Default().ReadDir(runner.home());
  ASSERT_OK(entries);
  EXPECT_TRUE(entries->empty());
}

TEST(VqTest, BashCompletionCompletesCommandsFlagsAndFiles) {
  struct Case {
    std::string words;  // COMP_WORDS after the program
    std::string want;   // COMPREPLY, one per line
  };
  // The quoted empty word stands for a cursor after a space, which offers every subcommand. In the
  // last case 3 is the value of -v, so `no` is completed as a file name.
  const Case cases[] = {
      {"tr", "trash\n"},
      {"trash ''", "empty\nlist\nrestore\n"},
      {"sync --w", "--watch\n"},
      {"show -v 3 no", "notes.md\n"},
  };
  for (const Case& c : cases) {
    ProgramRunner runner;
    runner.tmp().Write("work/notes.md", "# Notes\n");
    // Does by hand what bash does on Tab: fills COMP_WORDS, sets COMP_CWORD to the index of the
    // last word, calls the completion function and prints COMPREPLY. With `trash ''` there are
    // three words counting the program, so the index is 2.
    const std::string script = "source <(\"$VQ\" completion bash)\nCOMP_WORDS=(\"$VQ\" " + c.words +
                               ")\nCOMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n__vq_complete\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> env = runner.Environment();
    env.push_back("VQ=" + VqProgram());
    platform::ProcessSpec spec;
    spec.argv = {"bash", "-c", script};
    spec.env = env;
    spec.dir = runner.work();
    auto r = platform::RunProcess(spec, "", std::chrono::seconds(60));
    ASSERT_OK(r);
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->out, c.want) << c.words;
  }
}

TEST(VqTest, FishCompletionOffersDescriptions) {
  ProgramRunner runner;
  runner.tmp().Write("work/notes.md", "# Notes\n");
  // fish runs the program by the name typed on the command line, so vq must be found in PATH.
  std::vector<std::string> env;
  for (std::string& entry : runner.Environment()) {
    // The build's folder goes first so that it wins over an installed vq; substr(5) drops the old
    // "PATH=" prefix.
    if (entry.starts_with("PATH=")) entry = "PATH=" + filepath::Dir(VqProgram()) + ":" + entry.substr(5);
    env.push_back(std::move(entry));
  }
  env.push_back("VQ=" + VqProgram());
  platform::ProcessSpec spec;
  // `complete -C` prints the candidates for a command line without a terminal, and --no-config
  // keeps the user's own settings out.
  spec.argv = {
      "fish", "--no-config", "-c",
      "\"$VQ\" completion fish | source; complete -C \"vq trash re\"; complete -C \"vq show -v 3 no\""};
  spec.env = env;
  spec.dir = runner.work();
  // Starting separately from communicating lets a missing shell skip the test, while a shell that
  // starts and then fails is still an error.
  auto started = platform::Process::Start(spec);
  if (!started.ok()) GTEST_SKIP() << "fish is not installed";
  auto r = (*started)->Communicate({}, std::chrono::seconds(60));
  ASSERT_OK(r);
  EXPECT_EQ(r->exit_code, 0) << r->err;
  // A tab separates a candidate from its description; the file name comes without one.
  EXPECT_EQ(r->out, "restore\tRestore files from a trash batch back to their original locations\nnotes.md\n");
}

TEST(VqTest, ZshCompletionHandsCandidatesToTheCompletionSystem) {
  struct Case {
    std::string words;  // the words array after the program
    int current;
    std::string want;
  };
  // zsh arrays count from 1 and words includes the program, so the word being completed is number
  // 3 in these cases. FILES is the stub's answer when the script hands completion over to _files.
  const Case cases[] = {
      {"trash ''", 3,
       "empty:Permanently delete all trashed files in this project\n"
       "list:List trash batches in this project, newest first\n"
       "restore:Restore files from a trash batch back to their original locations\n"},
      {"sync --w", 3, "--watch:Watch for changes and sync continuously\n"},
      {"show x", 3, "FILES\n"},
  };
  for (const Case& c : cases) {
    ProgramRunner runner;
    std::vector<std::string> env = runner.Environment();
    env.push_back("VQ=" + VqProgram());
    // The completion system itself is replaced by stubs that print what they are given.
    const std::string script =
        "compdef() { :; }\n_describe() { print -rl -- \"${(@P)2}\"; }\n_files() { print FILES; }\n"
        "source <(\"$VQ\" completion zsh)\nwords=(\"$VQ\" " +
        c.words + ")\nCURRENT=" + std::to_string(c.current) + "\n_vq\n";
    platform::ProcessSpec spec;
    // -f skips the startup files, which could otherwise load the real completion system or print
    // text of their own.
    spec.argv = {"zsh", "-f", "-c", script};
    spec.env = env;
    spec.dir = runner.work();
    auto started = platform::Process::Start(spec);
    // The skip returns from the whole test, so without zsh the remaining cases are not tried
    // either.
    if (!started.ok()) GTEST_SKIP() << "zsh is not installed";
    auto r = (*started)->Communicate({}, std::chrono::seconds(60));
    ASSERT_OK(r);
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->out, c.want) << c.words;
  }
}

}  // namespace
}  // namespace vq::e2e
