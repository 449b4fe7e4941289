/*
 * Builds the vq command tree and connects its handlers to the functions that do the work.
 * NewRootCommand creates the root and passes it to one registration function per topic, each of
 * which hangs commands, argument rules and flags on it through Add or AddGroup. When a command
 * runs, its lambda reads the flag values, turns yes/no flags into named enum values, and passes
 * the command's own streams to a Run function whose Error it returns. The flags of add-session,
 * use and mv live in process-wide variables instead, so trees built in the same process share
 * them.
 */
#include "cli/root.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "auth/login_command.h"
#include "cli/app.h"
#include "cli/authoring_commands.h"
#include "cli/card_commands.h"
#include "cli/help_texts.h"
#include "cli/history_commands.h"
#include "cli/image_commands.h"
#include "cli/install_commands.h"
#include "cli/mv_command.h"
#include "cli/schema_commands.h"
#include "cli/shared.h"
#include "cli/skill_commands.h"
#include "cli/sync_commands.h"
#include "cli/trash_commands.h"
#include "cli/validate_command.h"
#include "platform/console.h"
#include "platform/env.h"
#include "version/version.h"

namespace vq::cli {

using cmdline::ArgsRule;
using cmdline::Command;
using cmdline::ExactArgs;
using cmdline::MaximumNArgs;
using cmdline::MinimumNArgs;
using cmdline::RangeArgs;

using cmdline::RunFunc;

// The add-session, use and mv handlers read these six variables directly when they run, not
// through the getters of cmd. Building another tree puts the defaults back, so a tree built
// between parsing and running a command would lose what the user typed. Work with one tree at a
// time.
int64_t addSessionNumber = 0;
std::string addSessionTitle;
bool mvDryRun = false;
bool mvForce = false;
std::string useRename;
bool useForce = false;

namespace {

// Adds a command under `parent`; its long help comes from the text table by its path.
Command& Add(Command& parent, std::string use, std::string short_help, ArgsRule rule, RunFunc run) {
  // The parent takes ownership of the new command, and the returned reference points into the
  // tree, so it is good for as long as the tree lives. Callers use it to add flags or child
  // commands.
  Command& cmd = parent.AddCommand(std::make_unique<Command>(std::move(use), std::move(short_help)));
  // The path is known only once the command hangs under its parent, so this must come after
  // AddCommand, and a parent must itself be attached before its children are added. For "restore
  // <batch-id> [<path>...]" under trash the key is "vq trash restore": the argument part of the
  // use line is not in it. A path with no entry in the table gives an empty long help.
  cmd.long_help = LongHelp(cmd.CommandPath());
  cmd.args = std::move(rule);
  cmd.run = std::move(run);
  return cmd;
}

// A group: no handler, so invoking it alone prints its help.
Command& AddGroup(Command& parent, std::string use, std::string short_help) {
  // Groups go through Add as well, so their long help is looked up by path in the same way, as for
  // "vq image".
  return Add(parent, std::move(use), std::move(short_help), nullptr, nullptr);
}

// Registers login, sync, clone, delete and shared. The handlers capture nothing: what they need
// comes from cmd and args at the time of the call, so they hold no reference to this function's
// locals.
void AddAccountAndSyncCommands(Command& root) {
  Command& login =
      Add(root, "login", "Log in to Tomekeep", nullptr, [](Command& cmd, const std::vector<std::string>&) {
        VQ_ASSIGN_OR_RETURN(bool local, cmd.GetBool("local"));
        VQ_ASSIGN_OR_RETURN(std::string env, cmd.GetString("env"));
        // Without --local the location is kGlobal, which the flag's help describes as ~/.vq/; with
        // it, the credentials belong to the current directory.
        return auth::RunLoginCommand({local ? config::Location::kLocal : config::Location::kGlobal, env},
                                     {&cmd.Out(), nullptr});
      });
  login.Flags().Bool("local", "", false,
                     "Save credentials to .vq/config.json in the current directory instead of ~/.vq/");
  login.Flags().String("env", "", "", "Target environment: \"dev\", \"staging\", or \"\" (production)");

  // A command with both a handler and a child: "vq sync" runs a pass, while "vq sync status"
  // reaches the command added below.
  Command& sync = Add(root, "sync", "Sync campaign files to Tomekeep", nullptr,
                      [](Command& cmd, const std::vector<std::string>&) -> Error {
                        VQ_ASSIGN_OR_RETURN(bool watch, cmd.GetBool("watch"));
                        VQ_ASSIGN_OR_RETURN(bool dryRun, cmd.GetBool("dry-run"));
                        // Watch mode returns before the terminal check and passes a null terminal
                        // stream.
                        if (watch) return RunSync(cmd, SyncMode::kWatch, nullptr);
                        // The check asks about standard error, not standard output, because that
                        // is the stream handed over. Redirecting only the output of a sync
                        // therefore keeps the terminal stream, while redirecting standard error
                        // makes the pointer null.
                        std::ostream* term = platform::IsTerminal(platform::StdStream::kErr) ? &cmd.Err() : nullptr;
                        return RunSync(cmd, dryRun ? SyncMode::kDryRun : SyncMode::kApply, term);
                      });
  sync.Flags().Bool("watch", "w", false, "Watch for changes and sync continuously");
  sync.Flags().Bool("dry-run", "n", false, "Show what a sync would do, changing nothing");
  Add(sync, "status", "Show background sync status", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunSyncStatus(cmd.Out()); });

  // RangeArgs(1, 2) makes the project mandatory and the directory optional. The whole list is
  // handed on, so RunClone can tell from its length whether a directory was given.
  Add(root, "clone <project-name|@owner/project> [directory]", "Clone a project from Tomekeep",
      RangeArgs(1, 2), [](Command& cmd, const std::vector<std::string>& args) { return RunClone(args, cmd.Out()); });
  Command& del = Add(root, "delete [project-name]", "Delete a project from Tomekeep", nullptr,
                     [](Command& cmd, const std::vector<std::string>& args) -> Error {
                       VQ_ASSIGN_OR_RETURN(bool force, cmd.GetBool("force"));
                       // Asking is the default. The input stream is passed along so that the
                       // answer is read from the command's own input, which a caller can replace.
                       return RunDelete(args, force ? DeleteConfirm::kForce : DeleteConfirm::kAsk, cmd.In(),
                                        cmd.Out());
                     });
  del.Flags().Bool("force", "f", false, "skip confirmation prompt");
  Add(root, "shared", "List projects other people have shared with you", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunShared(cmd.Out()); });
}

// Registers the trash group. Its handlers look up the project root when they run, not while the
// tree is built, so building the tree and showing help do not depend on standing inside a project.
// When the lookup fails, the handler returns that error before it touches the trash.
void AddTrashCommands(Command& root) {
  Command& trash = AddGroup(root, "trash", "Manage locally-deleted files held in .vq-trash");
  Add(trash, "list", "List trash batches in this project, newest first", nullptr,
      [](Command& cmd, const std::vector<std::string>&) {
        VQ_ASSIGN_OR_RETURN(std::string rootDir, currentProjectRoot());
        // The current time is passed in as an argument, so the listing works from one fixed
        // moment.
        return RunTrashList(rootDir, std::chrono::system_clock::now(), cmd.Out());
      });
  // The first argument is the batch and the rest are optional paths. MinimumNArgs(1) guarantees
  // the batch id; a list of length one means that no path was named.
  Add(trash, "restore <batch-id> [<path>...]",
      "Restore files from a trash batch back to their original locations", MinimumNArgs(1),
      [](Command& cmd, const std::vector<std::string>& args) {
        VQ_ASSIGN_OR_RETURN(std::string rootDir, currentProjectRoot());
        return RunTrashRestore(rootDir, args, cmd.Out());
      });
  Command& empty =
      Add(trash, "empty", "Permanently delete all trashed files in this project", nullptr,
          [](Command& cmd, const std::vector<std::string>&) {
            VQ_ASSIGN_OR_RETURN(std::string rootDir, currentProjectRoot());
            VQ_ASSIGN_OR_RETURN(bool yes, cmd.GetBool("yes"));
            // Without --yes the value is kNo, and the input stream is there for the confirmation.
            // Keep the default at false, since the command deletes for good.
            return RunTrashEmpty(rootDir, yes ? Confirmed::kYes : Confirmed::kNo, cmd.In(), cmd.Out());
          });
  empty.Flags().Bool("yes", "y", false, "skip confirmation prompt");
}

// Registers app and its children. app has a handler of its own, so "vq app" launches and "vq app
// list" goes to the child.
void AddAppCommands(Command& root) {
  Command& app = Add(root, "app", "Launch Tomekeep menu bar app with background sync", nullptr,
                     [](Command& cmd, const std::vector<std::string>&) {
                       VQ_ASSIGN_OR_RETURN(bool no_sync, cmd.GetBool("no-sync"));
                       // The flags here are negative and the enums positive, so the sense flips:
                       // --no-sync gives SyncAtStart::kNo, and leaving it out gives kYes.
                       // --no-autostart below works the same way.
                       return RunApp(no_sync ? SyncAtStart::kNo : SyncAtStart::kYes, cmd.Out(), cmd.Err());
                     });
  app.Flags().Bool("no-sync", "", false, "Start without auto-syncing (manual start/stop only)");
  Command& install = Add(app, "install", "Install Tomekeep for the current user (Windows)", nullptr,
                         [](Command& cmd, const std::vector<std::string>&) {
                           VQ_ASSIGN_OR_RETURN(bool no_autostart, cmd.GetBool("no-autostart"));
                           return RunAppInstall(no_autostart ? Autostart::kSkip : Autostart::kRegister, cmd.Out());
                         });
  install.Flags().Bool("no-autostart", "", false, "Don't register the app to start at login");
  Add(app, "uninstall", "Remove Tomekeep from login items, PATH, and the CLI symlink", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunAppUninstall(cmd.Out()); });
  // Turns the argument list of add and remove into an optional path: an empty list gives nullopt,
  // and {"notes"} gives "notes". Only the first element is read, which is enough because both
  // commands use MaximumNArgs(1).
  auto optionalPath = [](const std::vector<std::string>& args) {
    return args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
  };
  // optionalPath is captured by copy because the tree keeps this handler after the function has
  // returned; a capture by reference would dangle by the time the command runs.
  Add(app, "add [path]", "Register a project for background sync", MaximumNArgs(1),
      [optionalPath](Command& cmd, const std::vector<std::string>& args) {
        return RunAppAdd(optionalPath(args), cmd.Out());
      });
  Add(app, "remove [path]", "Unregister a project from background sync", MaximumNArgs(1),
      [optionalPath](Command& cmd, const std::vector<std::string>& args) {
        return RunAppRemove(optionalPath(args), cmd.Out());
      });
  Add(app, "list", "List registered projects", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunAppList(cmd.Out()); });
}

// Registers history, show, diff and restore directly under the root, with no group around them.
void AddHistoryCommands(Command& root) {
  Command& history = Add(root, "history [path]", "Show version history for files", nullptr,
                         [](Command& cmd, const std::vector<std::string>& args) -> Error {
                           VQ_ASSIGN_OR_RETURN(int64_t limit, cmd.GetInt("limit"));
                           // Passes on at most one path: an empty list stays empty, and {"a", "b"}
                           // becomes {"a"}.
                           return RunHistory(args.empty() ? args : std::vector<std::string>{args[0]}, limit,
                                             cmd.Out());
                         });
  history.Flags().Int("limit", "l", 20, "maximum number of versions/files to show");
  Command& show = Add(root, "show <path>", "Show the content of a file version", ExactArgs(1),
                      [](Command& cmd, const std::vector<std::string>& args) -> Error {
                        VQ_ASSIGN_OR_RETURN(int64_t version, cmd.GetInt("version"));
                        return RunShow(args[0], version, cmd.Out());
                      });
  // On this command -v takes a number, whereas on the root it prints the program version. The two
  // do not clash because this flag belongs to show alone. Without the flag the handler passes 0.
  show.Flags().Int("version", "v", 0, "version number to show");
  Command& diff = Add(root, "diff <path> [version1] [version2]", "Compare file versions", RangeArgs(1, 3),
                      [](Command& cmd, const std::vector<std::string>& args) -> Error {
                        VQ_ASSIGN_OR_RETURN(bool noColor, cmd.GetBool("no-color"));
                        // args holds the path and up to two versions. The list goes on whole, so
                        // its length of 1, 2 or 3 tells RunDiff which form of comparison was asked
                        // for.
                        return RunDiff(args, noColor, cmd.Out());
                      });
  diff.Flags().Bool("no-color", "", false, "disable colored output");
  Command& restore = Add(root, "restore <path> --to <version|timespec>", "Restore a file to a previous version",
                         ExactArgs(1), [](Command& cmd, const std::vector<std::string>& args) -> Error {
                           VQ_ASSIGN_OR_RETURN(std::string to, cmd.GetString("to"));
                           VQ_ASSIGN_OR_RETURN(bool yes, cmd.GetBool("yes"));
                           // The target is passed as text, because it may be a version number or a
                           // time spec such as 3h. Telling the two apart is left to RunRestore.
                           return RunRestore(args[0], to, yes ? Confirmed::kYes : Confirmed::kNo, cmd.In(),
                                             cmd.Out());
                         });
  restore.Flags().String("to", "", "", "version number or time spec (3h, 1d, yesterday, 1w)");
  restore.Flags().Bool("yes", "y", false, "skip confirmation prompt");
}

// Registers the schema group and also validate, which hangs under the root and not under the
// group: users type "vq validate". The schema commands that take arguments set no argument rule
// and pass the whole list to their Run function.
void AddSchemaCommands(Command& root) {
  Command& schema = AddGroup(root, "schema", "Manage content-type validation schemas");
  Add(schema, "list", "List schemas in the active ruleset", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunSchemaList(cmd.Out()); });
  Add(schema, "dump <type>", "Print a schema to stdout", nullptr,
      [](Command& cmd, const std::vector<std::string>& args) { return RunSchemaDump(args, cmd.Out()); });
  Command& describe = Add(schema, "describe [type|all]", "Print authoring rules for a content type", nullptr,
                          [](Command& cmd, const std::vector<std::string>& args) -> Error {
                            VQ_ASSIGN_OR_RETURN(bool json, cmd.GetBool("json"));
                            return RunSchemaDescribe(args, json, cmd.In(), cmd.Out());
                          });
  describe.Flags().Bool("json", "", false, "Emit JSON (for tools and agents)");
  Add(schema, "example [type|all]", "Print example markdown for a content type", nullptr,
      [](Command& cmd, const std::vector<std::string>& args) { return RunSchemaExample(args, cmd.In(), cmd.Out()); });
  Add(schema, "ruleset [name]", "Show or set the active ruleset", nullptr,
      [](Command& cmd, const std::vector<std::string>& args) { return RunSchemaRuleset(args, cmd.Out()); });
  Add(schema, "rulesets", "List available rulesets", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunSchemaRulesets(cmd.Out()); });

  Command& validate = Add(
      root, "validate [path]", "Validate campaign markdown files", nullptr,
      [](Command& cmd, const std::vector<std::string>& args) -> Error {
        VQ_ASSIGN_OR_RETURN(bool strict, cmd.GetBool("strict"));
        VQ_ASSIGN_OR_RETURN(bool fix, cmd.GetBool("fix"));
        VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
        // Two outcomes are kept apart: an Error means that validation could not be carried out and
        // goes back to the caller in the usual way, while a status is the result of a validation
        // that did run.
        VQ_ASSIGN_OR_RETURN(
            int status, RunValidate(wd, args, strict ? Strictness::kWarningsFail : Strictness::kErrorsFail,
                                    fix ? FixMode::kFix : FixMode::kCheckOnly, cmd.Out(), cmd.Err()));
        // The findings (or the offline message) are the whole report: the exit status follows them
        // with no "Error:" line.
        if (status != 0) {
          // std::exit does not unwind the stack, so stream objects held by callers are not
          // destroyed and cannot write out what they still buffer. Both flushes must therefore
          // come before it, or the end of the report could be lost.
          cmd.Out().flush();
          cmd.Err().flush();
          // Control does not return from here. Code that runs this command inside its own process,
          // such as a test, ends with it when the status is not zero.
          std::exit(status);
        }
        return {};
      });
  validate.Flags().Bool("strict", "", false, "Treat warnings as errors (exit 1 on warnings)");
  validate.Flags().Bool("fix", "", false, "Rewrite wikilinks that resolve into relative markdown links");
}

// Registers the commands that create or rearrange project files, and the skill group. The file
// commands fetch the working directory when they run and pass it on as an argument, so the
// functions behind them can be given another directory.
void AddAuthoringCommands(Command& root) {
  Add(root, "init", "Initialize a new project in the current directory", nullptr,
      [](Command& cmd, const std::vector<std::string>&) -> Error {
        VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
        return RunInit(wd, cmd.In(), cmd.Out());
      });
  Add(root, "add-campaign <name>", "Add a new campaign to the current project", ExactArgs(1),
      [](Command& cmd, const std::vector<std::string>& args) -> Error {
        VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
        return RunAddCampaign(wd, args[0], cmd.Out());
      });
  Command& session = Add(root, "add-session [campaign]", "Add a new session to a campaign", MaximumNArgs(1),
                         [](Command& cmd, const std::vector<std::string>& args) -> Error {
                           VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
                           // The kind of input is asked of the process's real standard input,
                           // while the text itself is read from cmd.In(). A caller that replaces
                           // the command's input does not change the answer to this question.
                           const StdinKind stdinKind = platform::IsTerminal(platform::StdStream::kIn)
                                                           ? StdinKind::kTerminal
                                                           : StdinKind::kPipe;
                           // An omitted campaign is passed as an empty string, and a session
                           // number of 0 stands for the next available one, as the flag's help
                           // says.
                           return RunAddSession(wd, args.empty() ? "" : args[0], addSessionNumber,
                                                addSessionTitle, stdinKind, cmd.In(), cmd.Out());
                         });
  // IntVar ties the flag to the variable and stores the default in it at once, which is what
  // resets the value whenever a tree is built. The variable must outlive the tree, and a
  // process-wide one does.
  session.Flags().IntVar(&addSessionNumber, "number", "", 0, "Session number (default: next available)");
  session.Flags().StringVar(&addSessionTitle, "title", "", "",
                            "Optional session title (written into the session.md heading)");
  // The last argument is the destination and those before it are sources, hence the minimum of
  // two: {"a", "b", "s"} copies a and b into s. RunUse receives the list undivided and makes the
  // split.
  Command& use =
      Add(root, "use <source>... <dest-session>",
          "Copy existing content from the Library or another session into a session", MinimumNArgs(2),
          [](Command& cmd, const std::vector<std::string>& args) -> Error {
            VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
            return RunUse(wd, args, useRename,
                          useForce ? project::UseOverwrite::kForce : project::UseOverwrite::kRefuse, cmd.Out());
          });
  use.Flags().StringVar(&useRename, "rename", "", "",
                        "Rename the copied file (only valid with a single source)");
  // This --force has no short form, unlike the one of mv below.
  use.Flags().BoolVar(&useForce, "force", "", false, "Overwrite the destination if it exists");

  Command& mv =
      Add(root, "mv <src> <dest>", "Move or rename a file and rewrite all references to it", ExactArgs(2),
          [](Command& cmd, const std::vector<std::string>& args) -> Error {
            VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
            // With neither flag, the move is carried out but an existing destination is refused.
            // ExactArgs(2) is what makes reading args[0] and args[1] valid here.
            return RunMv(wd, args[0], args[1], mvDryRun ? MvMode::kDryRun : MvMode::kApply,
                         mvForce ? MvOverwrite::kForce : MvOverwrite::kRefuse, cmd.Out(), cmd.Err());
          });
  mv.Flags().BoolVar(&mvDryRun, "dry-run", "n", false,
                     "Print the move and every rewrite without changing anything");
  mv.Flags().BoolVar(&mvForce, "force", "f", false, "Overwrite the destination if it exists");

  Command& skill = AddGroup(root, "skill", "List and describe available skills for AI agents");
  Add(skill, "list", "List available skills", nullptr,
      [](Command& cmd, const std::vector<std::string>&) { return RunSkillList(cmd.Out()); });
  Add(skill, "describe <skill>", "Print full instructions for a skill", ExactArgs(1),
      [](Command& cmd, const std::vector<std::string>& args) { return RunSkillDescribe(args[0], cmd.Out()); });
}

// Registers the cards and image groups along with split-card and join-card, which sit directly
// under the root.
void AddCardAndImageCommands(Command& root) {
  Command& cards = AddGroup(root, "cards", "Search and inspect card-style content (spells, items, etc.)");
  Command& search = Add(cards, "search [type]", "Search cards by structured fields (e.g. spell level/class/school)",
                        MaximumNArgs(1), [](Command& cmd, const std::vector<std::string>& args) -> Error {
                          CardsSearchArgs a;
                          // The type is set only when it was given; otherwise the field keeps the
                          // initial value from CardsSearchArgs.
                          if (!args.empty()) a.type = args[0];
                          // The values are assigned straight into the fields of the struct. The
                          // first lookup that fails ends the handler, so a search does not start
                          // with half-filled arguments.
                          VQ_ASSIGN_OR_RETURN(a.levels, cmd.GetStringList("level"));
                          VQ_ASSIGN_OR_RETURN(a.classes, cmd.GetStringList("class"));
                          VQ_ASSIGN_OR_RETURN(a.schools, cmd.GetStringList("school"));
                          VQ_ASSIGN_OR_RETURN(a.json, cmd.GetBool("json"));
                          VQ_ASSIGN_OR_RETURN(a.root, cmd.GetString("root"));
                          // The working directory is fetched even when --root is given. Both are
                          // passed on, and RunCardsSearch chooses between them.
                          VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
                          return RunCardsSearch(wd, a, cmd.Out());
                        });
  // A list flag may be repeated or take a comma list, so "-l 1,2" and "-l 1 -l 2" ask for the same
  // levels. The values stay text because words such as 'cantrip' are accepted too.
  search.Flags().StringList(
      "level", "l", "filter by spell level (0|1|...|9, 'cantrip', '1st-level'); repeatable or comma list");
  search.Flags().StringList("class", "c",
                            "filter by class (substring, case-insensitive); repeatable or comma list");
  search.Flags().StringList("school", "s",
                            "filter by school (substring, case-insensitive); repeatable or comma list");
  search.Flags().Bool("json", "", false, "emit JSON instead of a table");
  search.Flags().String("root", "", "", "override project root (default: walk up from cwd to find Library/)");

  Command& split = Add(root, "split-card <file>", "Split a content card into multiple cards", ExactArgs(1),
                       [](Command& cmd, const std::vector<std::string>& args) -> Error {
                         VQ_ASSIGN_OR_RETURN(int64_t parts, cmd.GetInt("parts"));
                         VQ_ASSIGN_OR_RETURN(int64_t limit, cmd.GetInt("limit"));
                         return RunSplitCard(args[0], parts, limit, cmd.Out());
                       });
  // The short forms differ from the long names: -n is the number of parts, and -l is the length
  // limit. On cards search, -l means the level.
  split.Flags().Int("parts", "n", 2, "number of cards to split into");
  split.Flags().Int("limit", "l", 550, "max description length per card in characters");
  Add(root, "join-card <file>", "Join previously split cards back into one", ExactArgs(1),
      [](Command& cmd, const std::vector<std::string>& args) { return RunJoinCard(args[0], cmd.Out()); });

  Command& image = AddGroup(root, "image", "Wire image files into your markdown content");
  // Everything this command needs comes from flags, and the handler ignores positional arguments,
  // so the order in which the user gives the values does not matter.
  Command& attach = Add(image, "attach", "Insert or replace an image link in a markdown section", nullptr,
                        [](Command& cmd, const std::vector<std::string>&) -> Error {
                          ImageAttachArgs a;
                          VQ_ASSIGN_OR_RETURN(a.md, cmd.GetString("md"));
                          VQ_ASSIGN_OR_RETURN(a.image, cmd.GetString("image"));
                          VQ_ASSIGN_OR_RETURN(a.section, cmd.GetString("section"));
                          VQ_ASSIGN_OR_RETURN(a.alt, cmd.GetString("alt"));
                          VQ_ASSIGN_OR_RETURN(a.level, cmd.GetInt("level"));
                          return RunImageAttach(a, cmd.Out());
                        });
  attach.Flags().String("md", "", "", "markdown file to update");
  attach.Flags().String("image", "", "", "image file to reference");
  attach.Flags().String("section", "", "", "heading text (e.g. 'Portrait', 'Illustration')");
  attach.Flags().String("alt", "", "", "alt text for the image (default: H1 from markdown)");
  attach.Flags().Int("level", "", 2, "heading level for new sections");
}

}  // namespace

// The commands live on the heap and are owned from the root down, so returning the pointer does
// not move them and references taken while building stay valid. The help output is sorted by name,
// so the order of these calls does not show there.
std::unique_ptr<Command> NewRootCommand() {
  // The word "vq" begins each command path and so each key of the long help table. Renaming the
  // root without changing that table would leave the commands without their long help.
  auto root = std::make_unique<Command>("vq", "Tomekeep CLI — sync your campaign files");
  root->version = version::Version;
  AddAccountAndSyncCommands(*root);
  AddTrashCommands(*root);
  AddAppCommands(*root);
  AddHistoryCommands(*root);
  AddSchemaCommands(*root);
  AddAuthoringCommands(*root);
  AddCardAndImageCommands(*root);
  return root;
}

}  // namespace vq::cli
