/*
 * Finds and runs the command that a list of arguments names in a tree of commands. ExecuteArgs
 * works at the root: it adds the default help and completion commands, lets Find walk down the
 * tree word by word, and has ExecuteOwn of the command found parse its flags, check its arguments
 * and run it. Errors and requests for help travel back as Error values for ExecuteArgs to print.
 * Parents own their children, while children point back at their parent and use the root's
 * streams. Running a line can itself add commands and flags to the tree.
 */
#include "cmdline/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "base/text.h"

namespace vq::cmdline {

namespace {

// Whether `flags` has a flag `name` that takes no value.
bool HasNoOptDefVal(std::string_view name, const FlagSet& flags) {
  const Flag* flag = flags.Lookup(name);
  return flag != nullptr && !flag->NoOptDefVal().empty();
}

bool ShortHasNoOptDefVal(std::string_view letter, const FlagSet& flags) {
  const Flag* flag = flags.ShorthandLookup(letter);
  return flag != nullptr && !flag->NoOptDefVal().empty();
}

// Whether `arg` is a flag that takes the next argument as its value (as far as `flags` tells:
// an unknown flag is assumed to take one).
bool TakesSeparateValue(const std::string& arg, const FlagSet& flags) {
  // With "=" the value is already inside the argument. A short flag counts only when it is exactly
  // two characters: "-o" may take the next argument, while "-ofile" and a lone "-" do not.
  if (arg.find('=') != std::string::npos) return false;
  if (arg.starts_with("--")) return !HasNoOptDefVal(std::string_view(arg).substr(2), flags);
  return arg.size() == 2 && arg[0] == '-' && !ShortHasNoOptDefVal(std::string_view(arg).substr(1), flags);
}

// The words of a command line that are neither flags nor flag values.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, const FlagSet& flags) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.starts_with("-") && TakesSeparateValue(s, flags)) {
      // For "--name x" one argument is left, which is the value, so no word can follow. For
      // "--name x list" two are left: x is skipped and list becomes a word.
      if (args.size() - i - 1 <= 1) break;  // the library stops here when one argument is left
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// args without the first occurrence of the word x that is not a flag or flag value.
std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, std::string_view x,
                                        const FlagSet& flags) {
  // Skips flag values by the same test as StripFlags, so both agree on which word is meant. Taking
  // "list" out of "--name list list" removes the second one and leaves the flag its value.
  for (std::size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (s.starts_with("-") && TakesSeparateValue(s, flags)) {
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == x) {
      std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

std::size_t Levenshtein(std::string_view a, std::string_view b) {
  // Two rows of the edit distance table are enough. prev[j] is the distance between the part of a
  // handled so far and the first j characters of b, so it starts as j insertions.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // The finished row moves to prev, which is why the result is read from there; with an empty a
    // it is simply the length of b.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  // Only A to Z change, by adding 32 ('A' is 65, 'a' is 97). Bytes of multi-byte UTF-8 characters
  // stay as they are.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// A list of words as Go's %#q prints a []string: [`a` `b`], double quotes where backquotes
// cannot stand.
std::string BackquotedList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " ";
    const std::string& w = words[i];
    // A tab may stand between backquotes; a backquote, DEL or another control character sends the
    // word to Quote instead.
    bool plain = std::none_of(w.begin(), w.end(), [](char c) {
      return c == '`' || c == '\x7f' || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
    });
    out += plain ? "`" + w + "`" : Quote(w);
  }
  return out + "]";
}

ArgsRule CountRule(std::function<bool(int)> accepts, std::function<std::string(int)> message) {
  // Both functions are captured by value, because the rule is called long after CountRule has
  // returned.
  return [accepts, message](const Command&, const std::vector<std::string>& args) {
    int n = static_cast<int>(args.size());
    return accepts(n) ? Error() : Error::New(message(n));
  };
}

}  // namespace

ArgsRule ExactArgs(int n) {
  return CountRule([n](int got) { return got == n; },
                   [n](int got) { return fmt::format("accepts {} arg(s), received {}", n, got); });
}

ArgsRule MaximumNArgs(int n) {
  return CountRule([n](int got) { return got <= n; },
                   [n](int got) { return fmt::format("accepts at most {} arg(s), received {}", n, got); });
}

ArgsRule MinimumNArgs(int n) {
  return CountRule(
      [n](int got) { return got >= n; },
      [n](int got) { return fmt::format("requires at least {} arg(s), only received {}", n, got); });
}

ArgsRule RangeArgs(int min, int max) {
  // Both ends are included: with min 1 and max 2, one or two arguments pass.
  return CountRule([min, max](int got) { return got >= min && got <= max; },
                   [min, max](int got) {
                     return fmt::format("accepts between {} and {} arg(s), received {}", min, max, got);
                   });
}

ArgsRule NoArgs() {
  // Not built on CountRule, since its message needs the first word and the command's path rather
  // than a count.
  return [](const Command& cmd, const std::vector<std::string>& args) {
    if (args.empty()) return Error();
    return Errorf("unknown command {} for {}", Quote(args[0]), Quote(cmd.CommandPath()));
  };
}

const Error& ErrHelp() {
  // One shared value that marks a request for help. ExecuteOwn returns it and ExecuteArgs
  // recognises it with Is, so its text is not printed there.
  static const Error err = Error::New("pflag: help requested");
  return err;
}

Command::Command(std::string use_line, std::string short_text, std::string long_text)
    : use(std::move(use_line)), short_help(std::move(short_text)), long_help(std::move(long_text)) {}

Result<const Flag*> Command::TypedFlag(std::string_view name, FlagType type) const {
  // The typed getters go through this check, so a misspelt name or a wrong type becomes an error
  // before a value is read.
  const Flag* flag = flags_.Lookup(name);
  if (flag == nullptr) return Errorf("flag accessed but not defined: {}", name);
  if (flag->type() != type) {
    return Errorf("trying to get {} value of flag of type {}", FlagTypeName(type), flag->TypeName());
  }
  return flag;
}

Result<bool> Command::GetBool(std::string_view name) const {
  VQ_ASSIGN_OR_RETURN(const Flag* flag, TypedFlag(name, FlagType::kBool));
  return flag->bool_value();
}

Result<int64_t> Command::GetInt(std::string_view name) const {
  VQ_ASSIGN_OR_RETURN(const Flag* flag, TypedFlag(name, FlagType::kInt));
  return flag->int_value();
}

Result<std::string> Command::GetString(std::string_view name) const {
  VQ_ASSIGN_OR_RETURN(const Flag* flag, TypedFlag(name, FlagType::kString));
  return flag->string_value();
}

Result<std::vector<std::string>> Command::GetStringList(std::string_view name) const {
  VQ_ASSIGN_OR_RETURN(const Flag* flag, TypedFlag(name, FlagType::kStringList));
  return flag->list_value();
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The child must not be null. The returned reference stays good when children_ grows, because
  // the command itself lives on the heap and only its pointer moves.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::RemoveCommand(const Command* child) {
  // Matches by address, not by name, and destroys the command, so references to it end here. A
  // pointer that is not among the children changes nothing.
  std::erase_if(children_, [child](const std::unique_ptr<Command>& c) { return c.get() == child; });
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  for (const auto& child : children_) out.push_back(child.get());
  // Sorts a copy of the pointers by name; children_ keeps the order in which commands were added.
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command& Command::Root() { return parent_ == nullptr ? *this : parent_->Root(); }
const Command& Command::Root() const { return parent_ == nullptr ? *this : parent_->Root(); }

// The first word of use: "help [command]" gives "help". Without a space, find returns npos and
// substr takes the whole string.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
  if (!disable_flags_in_use_line && !flags_.empty() && line.find("[flags]") == std::string::npos)
    line += " [flags]";
  return line;
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsHelpCommand() const {
  // Only a "help" directly below the root counts; a command of that name deeper in the tree is an
  // ordinary one.
  return parent_ != nullptr && parent_->parent_ == nullptr && Name() == "help";
}

bool Command::IsAvailableCommand() const {
  // A group that cannot run itself is available only through its children, so one whose children
  // are all hidden disappears as well.
  if (hidden || IsHelpCommand()) return false;
  return Runnable() || HasAvailableSubCommands();
}

std::ostream& Command::Out() const {
  // Only the root's stream is looked at, so a command anywhere in the tree writes to the same
  // place; without one it is the process's own.
  const Command& root = Root();
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

std::ostream& Command::Err() const {
  const Command& root = Root();
  return root.err_ != nullptr ? *root.err_ : std::cerr;
}

std::istream& Command::In() const {
  const Command& root = Root();
  return root.in_ != nullptr ? *root.in_ : std::cin;
}

void Command::InitDefaultHelpFlag() {
  if (flags_.Lookup("help") != nullptr) return;
  // If the command already uses -h for something else, help gets its long form only.
  std::string letter = flags_.ShorthandLookup("h") == nullptr ? "h" : "";
  flags_.Bool("help", letter, false, "help for " + Name());
}

void Command::InitDefaultVersionFlag() {
  if (version.empty() || flags_.Lookup("version") != nullptr) return;
  std::string letter = flags_.ShorthandLookup("v") == nullptr ? "v" : "";
  flags_.Bool("version", letter, false, "version for " + Name());
}

Command* Command::FindNext(std::string_view word) const {
  for (const auto& child : children_) {
    // Exact and case-sensitive, and hidden commands match too: hiding affects listings, not
    // whether a command can be called.
    if (child->Name() == word) return child.get();
  }
  return nullptr;
}

std::string Command::FindSuggestions(std::string_view word) const {
  std::string out;
  const std::string typed = AsciiLower(word);
  for (const Command* child : Commands()) {
    if (!child->IsAvailableCommand()) continue;
    const std::string name = AsciiLower(child->Name());
    // Up to two edits or a matching beginning: "lst" is one edit from "list", and "val" is the
    // start of "validate". Case is ignored on both sides.
    if (Levenshtein(typed, name) <= 2 || name.starts_with(typed)) out += "\t" + child->Name() + "\n";
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

Command::Found Command::Find(const std::vector<std::string>& line) {
  Command* cmd = this;
  std::vector<std::string> rest = line;
  // Each pass goes down one level using that command's own flags. For "trash restore latest" it
  // reaches trash with "restore latest" left, then restore with "latest" left, and stops because
  // no child has that name.
  for (;;) {
    std::vector<std::string> words = StripFlags(rest, cmd->flags_);
    if (words.empty()) break;
    Command* next = cmd->FindNext(words[0]);
    if (next == nullptr) break;
    rest = ArgsMinusFirst(rest, words[0], cmd->flags_);
    cmd = next;
  }
  Found found{cmd, rest, Error()};
  // A root with its own args rule is left out here, as ExecuteOwn will apply that rule to the
  // words.
  if (!cmd->args && cmd->HasSubCommands() && cmd->parent_ == nullptr) {
    // Below the root a group takes any words (and shows its help); the root names the stranger.
    std::vector<std::string> words = StripFlags(rest, cmd->flags_);
    if (!words.empty()) {
      found.err = Errorf("unknown command {} for {}{}", Quote(words[0]), Quote(cmd->CommandPath()),
                         cmd->FindSuggestions(words[0]));
    }
  }
  return found;
}

Error Command::ExecuteOwn(const std::vector<std::string>& line) {
  // The default flags have to exist before parsing, or --help and --version would be rejected as
  // unknown.
  InitDefaultHelpFlag();
  InitDefaultVersionFlag();
  std::vector<std::string> positional = line;
  if (!disable_flag_parsing) {
    VQ_TRY(flags_.Parse(line));
    positional = flags_.Args();
  }
  // Asked before the argument rule, so --help works whatever the number of arguments. value_or
  // covers a "help" flag of another type, which GetBool reports as an error.
  if (GetBool("help").value_or(false)) return ErrHelp();
  if (!version.empty() && GetBool("version").value_or(false)) {
    Out() << Name() << " " << version << "\n";
    return Error();
  }
  // A command without a run function, such as a plain group, answers with its help.
  if (!Runnable()) return ErrHelp();
  // Without a rule, any number of arguments is passed on.
  if (args) VQ_TRY(args(*this, positional));
  return run(*this, positional);
}

void Command::InitDefaultHelpCmd() {
  // An existing help command is kept, which also makes a second ExecuteArgs on the same tree
  // harmless.
  if (!HasSubCommands() || FindNext("help") != nullptr) return;
  auto help =
      std::make_unique<Command>("help [command]", "Help about any command",
                                "Help provides help for any command in the application.\nSimply type " +
                                    Name() + " help [path to command] for full details.");
  help->run = [](Command& self, const std::vector<std::string>& words) {
    Command& root = self.Root();
    // The words are looked up from the root, so "help trash list" finds what "trash list" would
    // run.
    Found found = root.Find(words);
    if (!found.err.ok()) {
      self.Err() << "Unknown help topic " << BackquotedList(words) << "\n";
      self.Err() << root.UsageString();
      return Error();
    }
    // The command found has not gone through ExecuteOwn, which normally adds these flags, so they
    // are added here to appear in its help.
    found.cmd->InitDefaultHelpFlag();
    found.cmd->InitDefaultVersionFlag();
    self.Out() << found.cmd->HelpString();
    return Error();
  };
  AddCommand(std::move(help));
}

void Command::InitDefaultCompletionCmd() {
  if (!HasSubCommands() || FindNext("completion") != nullptr) return;
  AddCommand(NewCompletionCommand(*this));
}

Error Command::ExecuteArgs(const std::vector<std::string>& line) {
  // Called on a child, the line is still read from the top of the tree, so its first word must
  // name a child of the root.
  if (parent_ != nullptr) return Root().ExecuteArgs(line);
  // Added before Find, so that both commands can be matched like the others.
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();
  // The request command of the completion scripts exists only while it is being called, so that
  // it never shows in help, suggestions or the alignment of command names.
  Command* request = IsCompleteRequest(line) ? &AddCommand(NewCompleteRequestCommand(line[0])) : nullptr;

  Found found = Find(line);
  if (!found.err.ok()) {
    Err() << "Error: " << found.err.message() << "\n";
    Err() << "Run '" << found.cmd->CommandPath() << " --help' for usage.\n";
    // Both ways out remove the request command; otherwise it would stay in the tree for later
    // calls.
    if (request != nullptr) RemoveCommand(request);
    return found.err;
  }
  Command& cmd = *found.cmd;
  Error err = cmd.ExecuteOwn(found.args);
  // Asking for help is a success: the text goes to standard output and the caller gets an empty
  // error.
  if (err.Is(ErrHelp())) {
    Out() << cmd.HelpString();
    err = Error();
  } else if (!err.ok()) {
    Err() << "Error: " << err.message() << "\n";
    if (!cmd.silence_usage) Err() << cmd.UsageString() << "\n";
  }
  // Has to come after the last use of cmd, which is the request command itself when a completion
  // was asked for and is destroyed here.
  if (request != nullptr) RemoveCommand(request);
  return err;
}

}  // namespace vq::cmdline
