/*
 * Finds spell documents in a project tree and turns them into records. SearchSpells picks files by
 * path alone before reading them, hands each text to parseSpellFromDocument, and keeps the result
 * if matchesSpell accepts it. Parsing gathers the headings into a map under lower-case names, from
 * which the record is filled. A file that can't be read or isn't a spell is passed over, so it
 * doesn't end the search.
 */
#include "card/spell_search.h"

#include <map>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/document.h"
#include "validate/file_index.h"

namespace vq::card {

namespace {

// The depth of the headings read as fields ("### School"), not a spell's level.
constexpr int kFieldLevel = 3;

std::vector<std::string> parseClassList(std::string_view body) {
  std::vector<std::string> classes;
  for (std::size_t start = 0; start <= body.size();) {
    std::size_t eol = body.find('\n', start);
    if (eol == std::string_view::npos) eol = body.size();
    std::string_view line = TrimSpace(body.substr(start, eol - start));
    for (std::string_view marker : {"- ", "* ", "+ "}) {
      if (line.starts_with(marker)) line.remove_prefix(marker.size());
    }
    // Extra blanks after the marker go too, so "-   Bard" gives "Bard". Only line ends separate
    // classes: "Bard, Druid" on one line is one entry.
    line = TrimSpace(line);
    if (!line.empty()) classes.emplace_back(line);
    start = eol + 1;
  }
  return classes;
}

std::string firstNonEmpty(const std::map<std::string, std::string>& fields, std::string_view a,
                          std::string_view b) {
  // A field that is present but empty counts as missing here, so the second name still gets its
  // turn.
  for (std::string_view key : {a, b}) {
    auto it = fields.find(std::string(key));
    if (it != fields.end() && !it->second.empty()) return it->second;
  }
  return "";
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? "" : it->second;
}

// Matches parts of words, ignoring case: the option "evo" accepts "Evocation".
bool containsAny(std::string_view haystack, const std::vector<std::string>& options) {
  const std::string lower = ToLower(haystack);
  for (const std::string& o : options) {
    if (lower.find(ToLower(o)) != std::string::npos) return true;
  }
  return false;
}

bool underNodeModules(std::string_view rel) {
  // The added slashes let the folder match at the start or end of the path, while
  // "my_node_modules" doesn't match.
  return ("/" + filepath::ToSlash(rel) + "/").find("/node_modules/") != std::string::npos;
}

}  // namespace

std::optional<int> NormalizeLevel(std::string_view raw) {
  const std::string text = ToLower(TrimSpace(raw));
  if (text.empty()) return std::nullopt;
  // Tested before the digit, so a text holding both gives 0. Otherwise only the first character
  // counts: "3rd-level" gives 3, "Level 3" nothing.
  if (text.find("cantrip") != std::string::npos) return 0;
  if (text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  return std::nullopt;
}

std::optional<SpellResult> parseSpellFromDocument(std::string_view content, std::string path) {
  const validate::Document doc = validate::Parse(content);
  if (!doc.HasH1) return std::nullopt;
  std::map<std::string, std::string> fields;
  for (const validate::Heading& h : doc.Headings) {
    // When a heading name repeats, the last one wins. The lookups below rely on these keys being
    // trimmed and lower-case.
    if (h.Level == kFieldLevel) fields[ToLower(TrimSpace(h.Text))] = std::string(TrimSpace(h.Body));
  }
  auto level = fields.find("level");
  auto school = fields.find("school");
  // Both headings must exist, and the level must also be readable; an empty school is accepted.
  if (level == fields.end() || school == fields.end()) return std::nullopt;
  std::optional<int> n = NormalizeLevel(level->second);
  if (!n) return std::nullopt;
  SpellResult spell;
  spell.Path = std::move(path);
  spell.Name = std::string(TrimSpace(doc.H1Text));
  spell.Level = *n;
  spell.LevelText = level->second;
  spell.School = school->second;
  // The first name present wins even if its list is empty, unlike the casting time below, which
  // falls back on an empty value.
  for (const char* key : {"classes", "class"}) {
    if (auto it = fields.find(key); it != fields.end()) {
      spell.HasClassesField = true;
      spell.Classes = parseClassList(it->second);
      break;
    }
  }
  spell.CastingTime = firstNonEmpty(fields, "casting time", "cast time");
  spell.Range = field(fields, "range");
  spell.Duration = field(fields, "duration");
  return spell;
}

// A spell must pass all three filters, but one matching option is enough within each.
bool matchesSpell(const SpellResult& spell, const SpellSearchOpts& opts) {
  if (!opts.Levels.empty() && std::ranges::find(opts.Levels, spell.Level) == opts.Levels.end()) return false;
  if (!opts.Classes.empty()) {
    std::string joined;
    // The "|" keeps an option such as "icba" from matching across the border of "Cleric" and
    // "Bard".
    for (const std::string& c : spell.Classes) joined += (joined.empty() ? "" : "|") + c;
    if (!containsAny(joined, opts.Classes)) return false;
  }
  if (!opts.Schools.empty() && !containsAny(spell.School, opts.Schools)) return false;
  return true;
}

Result<std::vector<SpellResult>> SearchSpells(const std::string& rootDir, const SpellSearchOpts& opts,
                                              platform::FileSystem& fs) {
  std::vector<SpellResult> found;
  validate::WalkProjectFiles(rootDir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    // Only the immediate parent folder counts: "spells/x.md" is read, "spells/fire/x.md" is not.
    // The extension must be lower-case.
    if (!entry.name.ends_with(".md") || !EqualFold(filepath::Base(filepath::Dir(rel)), "spells") ||
        underNodeModules(rel)) {
      return validate::WalkStep::kContinue;
    }
    Result<std::string> content = fs.ReadFile(filepath::Join(rootDir, rel));
    if (!content.ok()) return validate::WalkStep::kContinue;  // an unreadable file is no spell
    std::optional<SpellResult> spell = parseSpellFromDocument(*content, filepath::ToSlash(rel));
    if (spell && matchesSpell(*spell, opts)) found.push_back(std::move(*spell));
    return validate::WalkStep::kContinue;
  });
  return found;
}

Json ToJson(const SpellResult& spell) {
  Json j = Json::object();
  j["type"] = spell.Type;
  j["path"] = spell.Path;
  j["name"] = spell.Name;
  j["level"] = spell.Level;
  j["levelText"] = spell.LevelText;
  j["school"] = spell.School;
  if (spell.HasClassesField && spell.Classes.empty()) {
    j["classes"] = nullptr;
  } else {
    j["classes"] = spell.Classes;
  }
  // These three keys are left out when empty, whereas the ones above are written for every spell.
  if (!spell.CastingTime.empty()) j["castingTime"] = spell.CastingTime;
  if (!spell.Range.empty()) j["range"] = spell.Range;
  if (!spell.Duration.empty()) j["duration"] = spell.Duration;
  return j;
}

}  // namespace vq::card
