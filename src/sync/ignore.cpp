/*
 * Turns ignore text into an ordered list of rules and decides by them whether a path is excluded.
 * Compile strips the markers from each line and hands the rest to Glob. Ignored asks IgnoredHere
 * about each folder on the way down and then about the path itself, stopping at the first excluded
 * folder.
 */
#include "sync/ignore.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace vq::sync {

namespace {

// Drops trailing spaces that are not escaped with a backslash.
std::string_view TrimTrailingSpaces(std::string_view line) {
  size_t first_trailing = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (first_trailing == std::string_view::npos) first_trailing = i;
      continue;
    }
    if (line[i] == '\\' && ++i == line.size()) return line;  // a lone "\" at the end keeps all
    first_trailing = std::string_view::npos;
  }
  return line.substr(0, first_trailing);
}

}  // namespace

IgnoreRules IgnoreRules::Compile(std::string_view text) {
  IgnoreRules rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = TrimTrailingSpaces(line);
    Rule rule;
    if (line.starts_with('!')) {
      rule.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      rule.folders_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;  // matches no name
    // Decided after a trailing "/" is gone but before a leading one is: "a/" matches by name at
    // any depth, while "/a" is held against the whole path.
    rule.by_name = line.find('/') == std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    rule.glob = Glob::Compile(line, rule.by_name ? Glob::Scope::kBasename : Glob::Scope::kPath);
    rules.rules_.push_back(std::move(rule));
  }
  return rules;
}

bool IgnoreRules::IgnoredHere(std::string_view path) const {
  const bool folder = path.ends_with('/');
  if (folder) path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Scanning backwards makes the first hit the last matching line, so its negation settles the
  // answer.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->folders_only && !folder) continue;
    if (rule->glob.Match(rule->by_name ? name : path)) return !rule->negated;
  }
  return false;
}

bool IgnoreRules::Ignored(std::string_view path) const {
  // For "a/b/c.md" this asks about "a/", then "a/b/". A folder's own trailing "/" ends the loop,
  // leaving the folder to the final call.
  for (size_t slash = path.find('/'); slash != std::string_view::npos && slash + 1 < path.size();
       slash = path.find('/', slash + 1)) {
    if (IgnoredHere(path.substr(0, slash + 1))) return true;
  }
  return IgnoredHere(path);
}

std::optional<IgnoreRules> LoadIgnore(const std::string& root, platform::FileSystem& fs) {
  auto text = fs.ReadFile(filepath::Join(root, ".vqignore"));
  if (!text.ok()) return std::nullopt;
  return IgnoreRules::Compile(*text);
}

}  // namespace vq::sync
