// Spell search: the spell cards of a project (documents in a folder named "spells" in any case,
// with an H1 and level-3 headings Level, School, Classes...), filtered by level, class and
// school. Trash and other folders whose names begin with "." are not searched, as sync leaves
// them out. Thread-safe as the file system is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/fs.h"

namespace vq::card {

struct SpellResult {
  std::string Type = "spell";
  std::string Path;  // relative to the search root, forward slashes
  std::string Name;
  int Level = 0;
  std::string LevelText;
  std::string School;
  std::vector<std::string> Classes;
  bool HasClassesField = false;  // without the field the classes are [], with it but empty null
  std::string CastingTime;
  std::string Range;
  std::string Duration;
};

// The record as `vq cards search --json` writes it.
Json ToJson(const SpellResult& spell);

struct SpellSearchOpts {
  std::vector<int> Levels;
  std::vector<std::string> Classes;
  std::vector<std::string> Schools;
};

// The spells under rootDir that pass every non-empty filter, in walk order.
Result<std::vector<SpellResult>> SearchSpells(const std::string& rootDir, const SpellSearchOpts& opts,
                                              platform::FileSystem& fs = platform::FileSystem::Default());

// 0 for any text containing "cantrip", else the leading digit ("1st-level" is 1); nothing for
// anything else.
std::optional<int> NormalizeLevel(std::string_view raw);

// The spell a document describes, found at `path`; nothing when it is not one.
std::optional<SpellResult> parseSpellFromDocument(std::string_view content, std::string path);

bool matchesSpell(const SpellResult& spell, const SpellSearchOpts& opts);

}  // namespace vq::card
