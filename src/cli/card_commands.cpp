/*
 * Splits a card into numbered part files, joins such parts again and searches spells for the
 * command line. The card functions work on the text; the code here chooses file names, refuses to
 * replace existing files and deletes sources only after the new files are written. Splitting and
 * joining share one naming rule, a stem, a "-" and a number before the extension, so the names
 * made by one are found by the other. The search turns its list arguments into filters, sorts the
 * result and prints a table or JSON.
 */
#include "cli/card_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "base/unicode.h"
#include "card/card.h"
#include "card/spell_search.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "project/root.h"

namespace vq::cli {

namespace {

// The extension of a path: from the last "." of its last element ("" when none).
std::size_t extensionStart(const std::string& path) {
  // For "cards/orc.md" this is 12 - 3 = 9, so the two sides of the cut are "cards/orc" and ".md".
  const std::size_t ext = filepath::Ext(path).size();
  return path.size() - ext;
}

// The number after the last "-" of a name without extension when only digits follow it.
std::optional<int64_t> partNumber(std::string_view stem) {
  const std::size_t dash = stem.rfind('-');
  // A name without a dash or with nothing after the last one has no part number: "orc" and "orc-"
  // both end here, while "orc-3" goes on with "3".
  if (dash == std::string_view::npos || dash + 1 == stem.size()) return std::nullopt;
  std::string_view digits = stem.substr(dash + 1);
  // Checked by hand so that a sign or a blank, as in "orc-+3", does not count as a part number,
  // whatever ParseInt accepts.
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return ParseInt(digits);
}

std::string_view withoutPartSuffix(std::string_view stem) {
  // "fire-bolt-2" becomes "fire-bolt", but "fire-bolt" stays whole because "bolt" is not a number.
  return partNumber(stem) ? stem.substr(0, stem.rfind('-')) : stem;
}

// `text` cut to `width` bytes or fewer, ending in "…", without splitting a character; then
// padded with blanks to `width` characters.
std::string cell(std::string_view text, std::size_t width) {
  std::string out(text);
  if (text.size() > width) {
    // One place is kept for the "…", so `width` must be at least 1. The cut then moves back over
    // UTF-8 continuation bytes (10xxxxxx) to the start of a character. "1st-level" at width 7 is
    // cut after 6 bytes and becomes "1st-le…".
    std::size_t cut = width - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out = std::string(text.substr(0, cut)) + "…";
  }
  // Counts the bytes that start a character. Padding by size() would count "…" as three and an
  // accented letter as two, and the columns would no longer line up.
  std::size_t chars = 0;
  for (unsigned char c : out) chars += (c & 0xC0) != 0x80;
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

void printSpellsTable(const std::vector<card::SpellResult>& spells, std::ostream& out) {
  if (spells.empty()) {
    fmt::print(out, "(no matches)\n");
    return;
  }
  fmt::print(out, "{} {} {} {}\n", cell("LEVEL", 7), cell("SCHOOL", 14), cell("NAME", 32), "CLASSES");
  for (const card::SpellResult& s : spells) {
    // Shows the level as the document words it, and the parsed number only when there is no such
    // text.
    const std::string level = s.LevelText.empty() ? std::to_string(s.Level) : s.LevelText;
    std::string classes;
    for (const std::string& c : s.Classes) classes += (classes.empty() ? "" : ", ") + c;
    // The classes come last in the row, so they are neither cut nor padded.
    fmt::print(out, "{} {} {} {}\n", cell(level, 7), cell(s.School, 14), cell(s.Name, 32), classes);
  }
}

// Every value split at commas, trimmed, empty pieces dropped.
std::vector<std::string> cleanList(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    // After the last piece, start becomes size() + 1 and ends the loop. "Wizard, ,Bard" gives
    // Wizard and Bard; an empty value runs the loop once and adds nothing.
    for (std::size_t start = 0; start <= v.size();) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      std::string_view piece = TrimSpace(std::string_view(v).substr(start, comma - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = comma + 1;
    }
  }
  return out;
}

}  // namespace

Error RunSplitCard(const std::string& path, int64_t parts, int64_t limit, std::ostream& out) {
  if (parts < 2) return Error::New("--parts must be at least 2");
  platform::FileSystem& fs = platform::FileSystem::Default();
  Result<std::string> source = fs.ReadFile(path);
  if (!source.ok()) return Error::Wrap(source.error(), fmt::format("cannot read {}", path));
  // Both numbers are bounded before they are narrowed to int, where a large value could turn into
  // a quite different one. A request for 5000 parts is passed on as 1000, and the limit is kept
  // between -1 and 2^30.
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> cards,
                      card::Split(*source, static_cast<int>(std::min<int64_t>(parts, 1000)),
                                  static_cast<int>(std::clamp<int64_t>(limit, -1, 1 << 30))));
  if (cards.size() == 1) {
    fmt::print(out, "{}: description fits in one card, no split needed\n", path);
    return Error();
  }
  const std::size_t ext = extensionStart(path);
  std::vector<std::string> names;
  // Collects and checks the names before the first write, so a clash leaves the folder as it was.
  // "orc.md" gives "orc-1.md", "orc-2.md" and so on.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    names.push_back(fmt::format("{}-{}{}", path.substr(0, ext), i + 1, path.substr(ext)));
    // Another document may already carry a part's name; it is not ours to replace.
    if (fs.Lstat(names.back()).ok()) {
      return Errorf("{} already exists — nothing was split", names.back());
    }
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    // A failure here leaves the parts written so far, and the original is still in place.
    if (Error e = fs.WriteFile(names[i], cards[i], 0644); !e.ok()) {
      return Error::Wrap(e, fmt::format("failed to write {}", names[i]));
    }
    fmt::print(out, "wrote {}\n", names[i]);
  }
  // Comes last, when the full text already exists in the parts.
  if (Error e = fs.Remove(path); !e.ok())
    return Error::Wrap(e, fmt::format("failed to remove original {}", path));
  fmt::print(out, "removed {}\n", path);
  return Error();
}

Error RunJoinCard(const std::string& path, std::ostream& out) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  const std::string dir = filepath::Dir(path);
  const std::string base = filepath::Base(path);
  const std::string ext = filepath::Ext(base);
  // The path may name the whole card or one of its parts: "orc.md" and "orc-2.md" both give the
  // stem "orc". The named file need not exist, since the parts are looked up in the folder.
  const std::string stem(withoutPartSuffix(std::string_view(base).substr(0, base.size() - ext.size())));

  Result<std::vector<platform::DirEntry>> entries = fs.ReadDir(dir);
  if (!entries.ok()) return Error::Wrap(entries.error(), fmt::format("cannot read directory {}", dir));
  std::vector<std::pair<int64_t, std::string>> parts;  // part number, path
  for (const platform::DirEntry& e : *entries) {
    if (e.is_dir() || !e.name.ends_with(ext)) continue;
    const std::string_view name = std::string_view(e.name).substr(0, e.name.size() - ext.size());
    std::optional<int64_t> n = partNumber(name);
    // The whole stem must match: for "orc", "orc-3.md" is a part, while "orc-chief-3.md" belongs
    // to "orc-chief" and "orc.md" has no number.
    if (n && withoutPartSuffix(name) == stem) parts.emplace_back(*n, filepath::Join(dir, e.name));
  }
  if (parts.size() < 2) return Errorf("found fewer than 2 part files for {} — nothing to join", Quote(stem));
  // By part number, so that part 10 follows part 9.
  std::ranges::sort(parts);
  std::vector<std::string> sources;
  // The parts are read and joined before anything is written, so an unreadable one stops the
  // command with the folder unchanged.
  for (const auto& [n, p] : parts) {
    Result<std::string> text = fs.ReadFile(p);
    if (!text.ok()) return Error::Wrap(text.error(), fmt::format("cannot read {}", p));
    sources.push_back(std::move(*text));
  }
  VQ_ASSIGN_OR_RETURN(std::string joined, card::Join(sources));
  const std::string target = filepath::Join(dir, stem + ext);
  // A document made under the joined name since the split is not ours to replace.
  if (fs.Lstat(target).ok()) return Errorf("{} already exists — nothing was joined", target);
  if (Error e = fs.WriteFile(target, joined, 0644); !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to write {}", target));
  }
  fmt::print(out, "wrote {}\n", target);
  // The parts go only after the joined document is written. If a removal fails, that document and
  // the parts not yet removed remain.
  for (const auto& [n, p] : parts) {
    if (Error e = fs.Remove(p); !e.ok()) return Error::Wrap(e, fmt::format("failed to remove {}", p));
    fmt::print(out, "removed {}\n", p);
  }
  return Error();
}

Error RunCardsSearch(const std::string& wd, const CardsSearchArgs& args, std::ostream& out) {
  const std::string type = args.type.empty() ? "spells" : ToLower(args.type);
  if (type != "spells" && type != "spell")
    return Errorf("only 'spells' is supported for now (got {})", Quote(type));
  const std::string root = args.root.empty() ? project::FindRoot(wd) : args.root;
  card::SpellSearchOpts opts;
  // One value may hold several levels: "0,1st-level" gives 0 and 1. The first piece that is not a
  // level ends the command with an error before the search starts.
  for (const std::string& piece : cleanList(args.levels)) {
    std::optional<int> level = card::NormalizeLevel(piece);
    if (!level) return Errorf("invalid --level {} (try 0, 1, 'cantrip', '1st-level')", Quote(piece));
    opts.Levels.push_back(*level);
  }
  opts.Classes = cleanList(args.classes);
  opts.Schools = cleanList(args.schools);
  VQ_ASSIGN_OR_RETURN(std::vector<card::SpellResult> spells, card::SearchSpells(root, opts));
  // Lowest level first, so cantrips lead, then by name. The stable sort keeps spells that agree in
  // both in the order the search returned them.
  std::ranges::stable_sort(spells, [](const card::SpellResult& a, const card::SpellResult& b) {
    return a.Level != b.Level ? a.Level < b.Level : a.Name < b.Name;
  });
  if (args.json) {
    // Starts as an array, so that a search without matches prints [] and not null.
    Json list = Json::array();
    for (const card::SpellResult& s : spells) list.push_back(card::ToJson(s));
    fmt::print(out, "{}\n", MarshalIndent(list, HtmlEscape::kYes));
    return Error();
  }
  printSpellsTable(spells, out);
  return Error();
}

}  // namespace vq::cli
