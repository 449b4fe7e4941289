// Command: one node of a command tree, and the running of a command line against the tree with
// the behaviour and texts users know from cobra: finding the command from the leading words,
// parsing its flags, the built-in help flag, help command, version flag and completion command,
// positional-argument rules, and "Error: ..." reporting followed by the usage text.
//
// A tree is built once, then run once (one process runs one command line). Not thread-safe.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cmdline/flags.h"

namespace vq::cmdline {

class Command;

// Checks the positional arguments before the handler runs.
using ArgsRule = std::function<Error(const Command& cmd, const std::vector<std::string>& args)>;
// A command's handler.
using RunFunc = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;

ArgsRule ExactArgs(int n);
ArgsRule MaximumNArgs(int n);
ArgsRule MinimumNArgs(int n);
ArgsRule RangeArgs(int min, int max);
ArgsRule NoArgs();

// The error a command returns to ask for its help text instead of an error report (exit 0).
const Error& ErrHelp();

class Command {
 public:
  Command(std::string use, std::string short_help, std::string long_help = "");

  std::string use;         // name and argument synopsis: "clone <project-name> [directory]"
  std::string short_help;  // one line, shown in command lists
  std::string long_help;   // shown by help when present
  ArgsRule args;           // none: any number of arguments
  RunFunc run;             // none: a group, which prints its help when invoked
  std::string version;     // root only: enables --version
  bool hidden = false;
  bool silence_usage = false;              // no usage text after an error
  bool disable_flag_parsing = false;       // every argument is positional
  bool disable_flags_in_use_line = false;  // no " [flags]" after the use line

  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // Reads a flag of this command by name; an error when undefined or of another type.
  Result<bool> GetBool(std::string_view name) const;
  Result<int64_t> GetInt(std::string_view name) const;
  Result<std::string> GetString(std::string_view name) const;
  Result<std::vector<std::string>> GetStringList(std::string_view name) const;

  Command& AddCommand(std::unique_ptr<Command> child);
  void RemoveCommand(const Command* child);
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;

  std::string Name() const;
  // "vq trash restore"
  std::string CommandPath() const;
  // "vq trash restore <batch-id> [<path>...] [flags]"
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool HasAvailableSubCommands() const;
  bool IsAvailableCommand() const;
  bool IsHelpCommand() const;

  // Streams of the whole tree (set on the root): standard output and error by default.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  void SetIn(std::istream* in) { in_ = in; }
  std::ostream& Out() const;
  std::ostream& Err() const;
  std::istream& In() const;  // standard input by default, for confirmations

  // Adds -h/--help, and on the root -v/--version, unless present. Done when a command runs or
  // its help is shown, so that those flags play no part in finding the command.
  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();

  std::string UsageString();
  std::string HelpString();

  // The command the leading words name and the remaining arguments; an error for an unknown
  // word directly below the root.
  struct Found {
    Command* cmd;
    std::vector<std::string> args;
    Error err;
  };
  Found Find(const std::vector<std::string>& args);

  // Runs a command line on the root: finds the command, parses its flags, checks arguments and
  // calls the handler. Errors are reported on Err() (with usage unless switched off) and returned.
  Error ExecuteArgs(const std::vector<std::string>& args);

 private:
  Result<const Flag*> TypedFlag(std::string_view name, FlagType type) const;
  Command* FindNext(std::string_view word) const;
  std::string FindSuggestions(std::string_view word) const;
  std::size_t NamePadding() const;
  Error ExecuteOwn(const std::vector<std::string>& args);
  void InitDefaultHelpCmd();
  void InitDefaultCompletionCmd();

  FlagSet flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::istream* in_ = nullptr;
};

// The completion command (bash, zsh, fish, powershell) and the hidden __complete command its
// scripts call. Defined in completion.cpp.
std::unique_ptr<Command> NewCompletionCommand(const Command& root);
std::unique_ptr<Command> NewCompleteRequestCommand(std::string_view name);
// Whether a command line is a request of the completion scripts.
bool IsCompleteRequest(const std::vector<std::string>& args);

}  // namespace vq::cmdline
