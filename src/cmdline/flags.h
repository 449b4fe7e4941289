// FlagSet: the flags of one command and the parsing of a command line against them, with the
// behaviour and the texts users know from pflag: "--name=value", "--name value", "-n5", "-n 5",
// combined one-letter booleans ("-fy"), "--" ending the flags, flags and arguments interspersed,
// string lists that repeat and split on commas, and the error texts ("unknown flag: --foo",
// "flag needs an argument: 'l' in -l", `invalid argument "x" for "-l, --limit" flag: ...`).
//
// A flag's value lives either in the flag or in a variable bound to it (which is then set to the
// default when the flag is defined). Not thread-safe; one command line is parsed at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::cmdline {

enum class FlagType { kBool, kInt, kString, kStringList };

// pflag's type names: bool, int, string, stringSlice.
std::string_view FlagTypeName(FlagType type);

class Flag {
 public:
  Flag(std::string name, std::string shorthand, FlagType type, std::string usage);

  const std::string& name() const { return name_; }
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  FlagType type() const { return type_; }
  // Whether the command line set it.
  bool changed() const { return changed_; }
  // The default as text: "false", "0", "", "[]" or the given default.
  const std::string& default_text() const { return default_text_; }
  // The value a flag given without one takes ("true" for booleans), "" when a value is required.
  std::string_view NoOptDefVal() const { return type_ == FlagType::kBool ? "true" : ""; }
  std::string_view TypeName() const { return FlagTypeName(type_); }

  // Sets the value from command-line text; a plain error (the caller adds the flag's name).
  Error Set(std::string_view text);

  bool bool_value() const { return *bool_; }
  int64_t int_value() const { return *int_; }
  const std::string& string_value() const { return *string_; }
  const std::vector<std::string>& list_value() const { return *list_; }

 private:
  friend class FlagSet;

  std::string name_;
  std::string shorthand_;
  FlagType type_;
  std::string usage_;
  std::string default_text_;
  bool changed_ = false;

  // Where the value lives: the owned storage below or a bound variable.
  bool* bool_ = &own_bool_;
  int64_t* int_ = &own_int_;
  std::string* string_ = &own_string_;
  std::vector<std::string>* list_ = &own_list_;
  bool own_bool_ = false;
  int64_t own_int_ = 0;
  std::string own_string_;
  std::vector<std::string> own_list_;
};

class FlagSet {
 public:
  // Definitions. `shorthand` is "" or one letter. The *Var forms bind a variable, which is set to
  // the default at once; the others keep the value in the flag.
  Flag& Bool(std::string name, std::string shorthand, bool def, std::string usage);
  Flag& Int(std::string name, std::string shorthand, int64_t def, std::string usage);
  Flag& String(std::string name, std::string shorthand, std::string def, std::string usage);
  Flag& StringList(std::string name, std::string shorthand, std::string usage);
  Flag& BoolVar(bool* var, std::string name, std::string shorthand, bool def, std::string usage);
  Flag& IntVar(int64_t* var, std::string name, std::string shorthand, int64_t def, std::string usage);
  Flag& StringVar(std::string* var, std::string name, std::string shorthand, std::string def,
                  std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view letter) const;
  bool empty() const { return flags_.empty(); }
  // In definition order.
  std::vector<const Flag*> All() const;

  // Parses the command line, setting flags and collecting the positional arguments.
  Error Parse(const std::vector<std::string>& args);
  // Positional arguments of the last Parse, in order.
  const std::vector<std::string>& Args() const { return args_; }

  // The "Flags:" block of help: one line per flag sorted by name, usage texts aligned.
  std::string FlagUsages() const;

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  Error ParseLong(const std::string& arg, std::vector<std::string>& rest);
  Error ParseShort(const std::string& arg, std::vector<std::string>& rest);
  Error SetFlag(Flag& flag, std::string_view value);

  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::string> args_;
};

// Go's strconv.ParseInt(s, 0, 64): decimal, 0x, 0o, 0b or leading-0 octal, optional sign and
// underscores between digits; errors like `strconv.ParseInt: parsing "abc": invalid syntax`.
Result<int64_t> ParseInt(std::string_view s);
// Go's strconv.ParseBool.
Result<bool> ParseBool(std::string_view s);

}  // namespace vq::cmdline
