// The help and usage texts of a command, laid out as cobra's default templates lay them out.
#include <algorithm>

#include "base/unicode.h"
#include "cmdline/command.h"

namespace vq::cmdline {

namespace {

// The shortest width command names are padded to in a list.
constexpr std::size_t kMinNamePadding = 11;

std::string TrimTrailingSpace(std::string_view s) {
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character, so
    // that a space of several bytes is decoded and removed whole.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!IsSpace(DecodeRune(s.substr(start)).rune)) break;
    s.remove_suffix(s.size() - start);
  }
  return std::string(s);
}

// Width is counted in bytes; a longer string comes back uncut.
std::string PadRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// Measures all children of the parent, this command and unlisted ones included, so siblings share
// one column. Without a parent the minimum of 11 applies.
std::size_t Command::NamePadding() const {
  std::size_t widest = 0;
  if (parent_ != nullptr) {
    for (const auto& sibling : parent_->children_) widest = std::max(widest, sibling->Name().size());
  }
  return std::max(kMinNamePadding, widest);
}

std::string Command::UsageString() {
  std::string out = "Usage:";
  const bool has_subcommands = HasAvailableSubCommands();
  if (Runnable()) out += "\n  " + UseLine();
  if (has_subcommands) {
    out += "\n  " + CommandPath() + " [command]";
    out += "\n\nAvailable Commands:";
    for (const Command* child : Commands()) {
      // "help" is listed even when it does not count as available.
      if (child->IsAvailableCommand() || child->Name() == "help") {
        out += "\n  " + PadRight(child->Name(), child->NamePadding()) + " " + child->short_help;
      }
    }
  }
  // FlagUsages ends in a newline, which is trimmed so that the next block adds its own spacing.
  if (!flags_.empty()) out += "\n\nFlags:\n" + TrimTrailingSpace(flags_.FlagUsages());
  if (has_subcommands) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

// Falls back to the short text when there is no long one, and adds the blank line only after some
// text.
std::string Command::HelpString() {
  std::string out = TrimTrailingSpace(long_help.empty() ? short_help : long_help);
  if (!out.empty()) out += "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

}  // namespace vq::cmdline
