/*
 * Turns command-line words into typed flag values and lays out the flag table for help. Parse
 * takes words from the front of a working list and passes dashed ones to ParseLong or ParseShort,
 * which may take a further word off the same list as a value. Both store through SetFlag, which
 * puts the flag's name and the rejected text around an error from Flag::Set. Flag::Set converts by
 * type and writes through a pointer that leads to the flag's own storage or to a bound variable.
 * Flags set before an error keep their new values.
 */
#include "cmdline/flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"

namespace vq::cmdline {

namespace {

// ASCII only and independent of the locale; other bytes come back unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether underscores in s (sign and base prefix included) only ever separate digits.
bool UnderscoreOK(std::string_view s) {
  // The kind of the previous character: '^' at the start, '0' for a digit or base prefix, '_' for
  // an underscore, '!' for anything else.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1f" passes.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore, as in "1_", has no digit after it.
  return saw != '_';
}

// The first record of a comma-separated text, as Go's encoding/csv reads it.
Result<std::vector<std::string>> ReadCsvRecord(std::string_view text) {
  std::vector<std::string> fields;
  // Empty text gives no fields at all, unlike "x,", which gives "x" and an empty field.
  if (text.empty()) return fields;
  // Empty lines before the first record are skipped.
  while (!text.empty() && (text[0] == '\n' || text.starts_with("\r\n")))
    text.remove_prefix(text[0] == '\n' ? 1 : 2);
  // Only this line is read; text after its newline is ignored.
  std::size_t line_end = text.find('\n');
  std::string_view line = text.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t pos = 0;
  for (;;) {
    std::string field;
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      // Each pass copies up to the next quote. A doubled quote adds one quote and goes on; a quote
      // before a comma or the line end closes the field. With "a,b",c the closing quote is at
      // index 4, so the inner comma stays in the field.
      for (;;) {
        std::size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) {
          return Errorf("parse error on line 1, column {}: extraneous or missing \" in quoted-field",
                        line.size() + 1);
        }
        field.append(line.substr(pos, quote - pos));
        pos = quote + 1;
        if (pos < line.size() && line[pos] == '"') {
          field.push_back('"');
          ++pos;
          continue;
        }
        if (pos == line.size() || line[pos] == ',') break;
        // pos is already one past the quote, which makes it the quote's own column counted from 1.
        return Errorf("parse error on line 1, column {}: extraneous or missing \" in quoted-field", pos);
      }
    } else {
      std::size_t comma = line.find(',', pos);
      std::string_view raw =
          line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
      if (std::size_t quote = raw.find('"'); quote != std::string_view::npos) {
        // Columns count from 1: in a"b the quote is at index 1, reported as column 2.
        return Errorf("parse error on line 1, column {}: bare \" in non-quoted-field", pos + quote + 1);
      }
      field = std::string(raw);
      pos += raw.size();
    }
    fields.push_back(std::move(field));
    if (pos >= line.size()) break;
    ++pos;  // the comma
    if (pos == line.size()) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

// A byte as Go's %q shows one: a character literal, bytes above 0x7f read as Latin-1 runes.
std::string QuoteByte(unsigned char c) {
  std::string out = "'";
  // The byte value is used as a code point, so 0xC3 comes out as U+00C3, two bytes in UTF-8.
  AppendRune(out, c);
  return out + "'";
}

std::string FlagDisplayName(const Flag& flag) {
  if (!flag.shorthand().empty()) return fmt::format("-{}, --{}", flag.shorthand(), flag.name());
  return "--" + flag.name();
}

// pflag's reading of a usage text: a `back-quoted` word names the value, else the type does.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage();
  // "number of `count` parts" gives the name "count" and the usage "number of count parts". A lone
  // back quote stays in the text and the type supplies the name.
  std::size_t open = usage.find('`');
  if (open != std::string::npos) {
    std::size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  switch (flag.type()) {
    case FlagType::kBool:
      return {"", usage};
    case FlagType::kInt:
      return {"int", usage};
    case FlagType::kString:
      return {"string", usage};
    case FlagType::kStringList:
      return {"strings", usage};
  }
  return {"", usage};
}

// Compares text, so the literals here have to match what the defining methods store in
// default_text_. FlagUsages leaves out the default when this is true.
bool DefaultIsZero(const Flag& flag) {
  const std::string& def = flag.default_text();
  switch (flag.type()) {
    case FlagType::kBool:
      return def == "false";
    case FlagType::kInt:
      return def == "0";
    case FlagType::kString:
      return def.empty();
    case FlagType::kStringList:
      return def == "[]";
  }
  return true;
}

}  // namespace

// Gathers the magnitude as an unsigned number and applies the sign last, so that the smallest
// int64_t can be read too.
Result<int64_t> ParseInt(std::string_view s) {
  auto syntax = [&] { return Errorf("strconv.ParseInt: parsing {}: invalid syntax", Quote(s)); };
  auto range = [&] { return Errorf("strconv.ParseInt: parsing {}: value out of range", Quote(s)); };
  std::string_view t = s;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return syntax();
  // Keeps the base prefix, which UnderscoreOK needs to see after t has been cut.
  const std::string_view unsigned_text = t;
  int base = 10;
  if (t[0] == '0') {
    // A prefix needs at least one character after it. "0x" alone is therefore read as octal, where
    // x counts as digit 33 and is refused.
    char second = t.size() >= 3 ? Lower(t[1]) : '\0';
    if (second == 'b' || second == 'o' || second == 'x') {
      base = second == 'b' ? 2 : second == 'o' ? 8 : 16;
      t.remove_prefix(2);
    } else {
      // For "0" nothing is left, the loop does not run and the result is 0. "017" gives 1 * 8 + 7
      // = 15.
      base = 8;
      t.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : t) {
    int digit;
    // Skipped here; their positions are checked once after the loop, so "1__0" adds up to 10
    // before it is refused.
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      digit = Lower(c) - 'a' + 10;
    } else {
      return syntax();
    }
    if (digit >= base) return syntax();
    // Tests whether n * base + digit would pass the uint64_t maximum, by division so that the test
    // itself cannot wrap.
    if (n >
        (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return range();
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (underscores && !UnderscoreOK(unsigned_text)) return syntax();
  // 2^63 is one above the largest int64_t and exactly the magnitude of the smallest, hence >= for
  // positive numbers and > for negative ones.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (!negative && n >= kLimit) return range();
  if (negative && n > kLimit) return range();
  // A magnitude of 2^63 has no positive int64_t to negate, so the minimum is returned directly.
  if (negative) return n == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

// Matches whole spellings, so mixed case such as "tRUE" is an error.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Errorf("strconv.ParseBool: parsing {}: invalid syntax", Quote(s));
}

Flag::Flag(std::string name, std::string shorthand, FlagType type, std::string usage)
    : name_(std::move(name)), shorthand_(std::move(shorthand)), type_(type), usage_(std::move(usage)) {}

std::string_view FlagTypeName(FlagType type) {
  switch (type) {
    case FlagType::kBool:
      return "bool";
    case FlagType::kInt:
      return "int";
    case FlagType::kString:
      return "string";
    case FlagType::kStringList:
      return "stringSlice";
  }
  return "";
}

// Only the pointer that belongs to type_ is written. A text that fails to parse returns early and
// leaves changed_ as it was.
Error Flag::Set(std::string_view text) {
  switch (type_) {
    case FlagType::kBool: {
      VQ_ASSIGN_OR_RETURN(*bool_, ParseBool(text));
      break;
    }
    case FlagType::kInt: {
      VQ_ASSIGN_OR_RETURN(*int_, ParseInt(text));
      break;
    }
    case FlagType::kString:
      *string_ = std::string(text);
      break;
    case FlagType::kStringList: {
      // Parsed into a local list first, so malformed text leaves the stored list untouched.
      VQ_ASSIGN_OR_RETURN(std::vector<std::string> items, ReadCsvRecord(text));
      // The first use replaces the default; later uses add to it.
      if (!changed_) list_->clear();
      list_->insert(list_->end(), items.begin(), items.end());
      break;
    }
  }
  // Set after the list branch has read it; setting it earlier would keep the default in front of
  // the first values.
  changed_ = true;
  return Error();
}

// The set owns the flag on the heap, so the returned reference stays valid while flags_ grows.
// Duplicate names are not checked here.
Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::Bool(std::string name, std::string shorthand, bool def, std::string usage) {
  auto flag =
      std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kBool, std::move(usage));
  flag->own_bool_ = def;
  flag->default_text_ = def ? "true" : "false";
  return Add(std::move(flag));
}

Flag& FlagSet::Int(std::string name, std::string shorthand, int64_t def, std::string usage) {
  auto flag = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kInt, std::move(usage));
  flag->own_int_ = def;
  flag->default_text_ = std::to_string(def);
  return Add(std::move(flag));
}

Flag& FlagSet::String(std::string name, std::string shorthand, std::string def, std::string usage) {
  auto flag =
      std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kString, std::move(usage));
  // Copied before def is moved away on the next line.
  flag->default_text_ = def;
  flag->own_string_ = std::move(def);
  return Add(std::move(flag));
}

Flag& FlagSet::StringList(std::string name, std::string shorthand, std::string usage) {
  auto flag =
      std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kStringList, std::move(usage));
  // There is no default parameter: the list starts empty, and "[]" is the text DefaultIsZero
  // expects for that.
  flag->default_text_ = "[]";
  return Add(std::move(flag));
}

// Builds an ordinary flag, then points it at var. Later reads and writes go to var, so it has to
// outlive its use through the flag.
Flag& FlagSet::BoolVar(bool* var, std::string name, std::string shorthand, bool def, std::string usage) {
  Flag& flag = Bool(std::move(name), std::move(shorthand), def, std::move(usage));
  flag.bool_ = var;
  *var = def;
  return flag;
}

Flag& FlagSet::IntVar(int64_t* var, std::string name, std::string shorthand, int64_t def, std::string usage) {
  Flag& flag = Int(std::move(name), std::move(shorthand), def, std::move(usage));
  flag.int_ = var;
  *var = def;
  return flag;
}

Flag& FlagSet::StringVar(std::string* var, std::string name, std::string shorthand, std::string def,
                         std::string usage) {
  // def is passed as a copy because the bound variable still needs it below.
  Flag& flag = String(std::move(name), std::move(shorthand), def, std::move(usage));
  flag.string_ = var;
  *var = std::move(def);
  return flag;
}

// Searches in definition order, so the first of two flags with the same name wins. The set keeps
// ownership of the result.
Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(std::string_view letter) const {
  // Flags without a letter store "" as their shorthand, so an empty letter would match the first
  // of them.
  if (letter.empty()) return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand() == letter) return flag.get();
  }
  return nullptr;
}

std::vector<const Flag*> FlagSet::All() const {
  std::vector<const Flag*> out;
  for (const auto& flag : flags_) out.push_back(flag.get());
  return out;
}

Error FlagSet::SetFlag(Flag& flag, std::string_view value) {
  Error err = flag.Set(value);
  if (err.ok()) return err;
  return Errorf("invalid argument {} for {} flag: {}", Quote(value), Quote(FlagDisplayName(flag)),
                err.message());
}

Error FlagSet::ParseLong(const std::string& arg, std::vector<std::string>& rest) {
  std::string_view name = std::string_view(arg).substr(2);
  // Refuses forms such as "---x" and "--=x" before any lookup.
  if (name.empty() || name[0] == '-' || name[0] == '=') return Errorf("bad flag syntax: {}", arg);
  std::size_t eq = name.find('=');
  std::string_view flag_name = name.substr(0, eq);
  Flag* flag = Lookup(flag_name);
  if (flag == nullptr) return Errorf("unknown flag: --{}", flag_name);
  // Splits at the first '=', so "--to=a=b" gives "a=b" and "--to=" gives an empty value.
  if (eq != std::string_view::npos) return SetFlag(*flag, name.substr(eq + 1));
  // Booleans stop here and do not take the next word: in "--force false" the word "false" becomes
  // a positional argument.
  if (!flag->NoOptDefVal().empty()) return SetFlag(*flag, flag->NoOptDefVal());
  if (rest.empty()) return Errorf("flag needs an argument: {}", arg);
  // The next word is taken whatever it looks like, so "--to --force" stores "--force".
  std::string value = rest.front();
  rest.erase(rest.begin());
  return SetFlag(*flag, value);
}

// Handles one letter per pass, with shorthands holding what is left. "-fl9" sets f, goes on with
// "l9" and gives "9" to l.
Error FlagSet::ParseShort(const std::string& arg, std::vector<std::string>& rest) {
  std::string_view shorthands = std::string_view(arg).substr(1);
  while (!shorthands.empty()) {
    std::string_view letter = shorthands.substr(0, 1);
    Flag* flag = ShorthandLookup(letter);
    if (flag == nullptr) {
      // Shows the group from the failing letter on, so "-fx" is reported as "in -x".
      return Errorf("unknown shorthand flag: {} in -{}", QuoteByte(static_cast<unsigned char>(letter[0])),
                    shorthands);
    }
    std::string value;
    std::string_view remaining = shorthands.substr(1);
    // Needs a character after the '='. In "-l=" the '=' itself becomes the value, through the
    // "-l5" branch.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = std::string(shorthands.substr(2));  // -l=5
      // The value used up the rest of the word, so the loop ends after this flag.
      remaining = {};
    } else if (!flag->NoOptDefVal().empty()) {
      value = std::string(flag->NoOptDefVal());  // -f, possibly followed by more letters
    } else if (shorthands.size() > 1) {
      value = std::string(shorthands.substr(1));  // -l5
      remaining = {};
    } else if (!rest.empty()) {
      value = rest.front();  // -l 5
      rest.erase(rest.begin());
    } else {
      return Errorf("flag needs an argument: {} in -{}", QuoteByte(static_cast<unsigned char>(letter[0])),
                    shorthands);
    }
    VQ_TRY(SetFlag(*flag, value));
    shorthands = remaining;
  }
  return Error();
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the positionals are reset. Values and changed_ marks from an earlier Parse stay, so a
  // list flag would go on adding.
  args_.clear();
  std::vector<std::string> rest = args;
  while (!rest.empty()) {
    std::string arg = std::move(rest.front());
    rest.erase(rest.begin());
    // An empty word and a lone "-" count as positional arguments.
    if (arg.size() < 2 || arg[0] != '-') {
      args_.push_back(std::move(arg));
      continue;
    }
    if (arg == "--") {
      args_.insert(args_.end(), rest.begin(), rest.end());
      break;
    }
    // rest is passed by reference so that a value taken from it is not seen again as a word of its
    // own.
    VQ_TRY(arg[1] == '-' ? ParseLong(arg, rest) : ParseShort(arg, rest));
  }
  return Error();
}

// Works in two passes: the first builds the left column and finds its widest entry, the second
// pads to that width.
std::string FlagSet::FlagUsages() const {
  std::vector<const Flag*> sorted = All();
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  std::size_t widest = 0;
  for (const Flag* flag : sorted) {
    Line line;
    // The six spaces match the width of "  -l, ", which lines up the long names with and without a
    // letter.
    line.head = flag->shorthand().empty() ? fmt::format("      --{}", flag->name())
                                          : fmt::format("  -{}, --{}", flag->shorthand(), flag->name());
    auto [value_name, usage] = UnquoteUsage(*flag);
    if (!value_name.empty()) line.head += " " + value_name;
    widest = std::max(widest, line.head.size());
    line.usage = std::move(usage);
    if (!DefaultIsZero(*flag)) {
      line.usage += flag->type() == FlagType::kString
                        ? fmt::format(" (default {})", Quote(flag->default_text()))
                        : fmt::format(" (default {})", flag->default_text());
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  // Usage texts start three columns after the widest head. With a widest head of 21 they start
  // after 24 characters, and so do their continuation lines.
  const std::string continuation = "\n" + std::string(widest + 3, ' ');
  for (const Line& line : lines) {
    std::string usage;
    for (char c : line.usage) {
      if (c == '\n') {
        usage += continuation;
      } else {
        usage.push_back(c);
      }
    }
    // widest is the maximum of the head sizes, so this subtraction cannot go below zero.
    out += line.head + std::string(widest - line.head.size() + 3, ' ') + usage + "\n";
  }
  return out;
}

}  // namespace vq::cmdline
