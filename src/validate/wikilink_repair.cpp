/*
 * Rewrites wikilinks as relative Markdown links, one line at a time. fixWikilinks passes each
 * match to repairWikilink, which splits it into target, anchor and display text, looks the target
 * up in the index, takes the closest file and builds an encoded destination from the document's
 * folder. When it returns nothing, the wikilink stays as written.
 */
#include "validate/wikilink_repair.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/link_path.h"
#include "validate/wikilink.h"

namespace vq::validate {

namespace {

// Link text that ends in a backslash would escape the closing "]"; a doubled one renders the same.
std::string linkText(std::string_view text) {
  std::string out(text);
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  // Only an odd run leaves a backslash free to escape the bracket: one becomes two, while two are
  // already an escaped pair and stay.
  if (trailing % 2 == 1) out.push_back('\\');
  return out;
}

// A destination may hold parentheses only in balanced pairs; otherwise they are encoded, which
// reads back as the same path.
std::string balanceParens(std::string dest) {
  int depth = 0;
  for (char c : dest) {
    if (c == '(') ++depth;
    // Stopping at the first unmatched ")" keeps depth at -1; counting on would bring "a)b(" back
    // to 0 and pass it as balanced.
    if (c == ')' && --depth < 0) break;
  }
  if (depth == 0) return dest;
  std::string out;
  for (char c : dest) {
    if (c == '(') {
      out += "%28";
    } else if (c == ')') {
      out += "%29";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string nameWithoutExt(std::string_view path) {
  std::string base = filepath::Base(path);
  return base.substr(0, base.size() - filepath::Ext(base).size());
}

}  // namespace

std::optional<std::string> repairWikilink(std::string_view sourceRel, std::string_view raw,
                                          const FileIndex& idx) {
  // `raw` must be a whole match with its brackets, because three or two characters are cut from
  // the front and two from the end unchecked.
  const bool isEmbed = raw.starts_with('!');
  std::string_view inner = raw.substr(isEmbed ? 3 : 2);
  inner.remove_suffix(2);
  std::string_view display, anchor;
  // The bar is split off before the "#", so a "#" in the display text is not taken for an anchor.
  if (std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
    display = TrimSpace(inner.substr(bar + 1));
    inner = inner.substr(0, bar);
  }
  // The first "#" ends the target and later ones belong to the anchor: "Goblin# Tactics #2 " gives
  // the anchor "Tactics #2".
  if (std::size_t hash = inner.find('#'); hash != std::string_view::npos) {
    anchor = TrimSpace(inner.substr(hash + 1));
    inner = inner.substr(0, hash);
  }
  const std::string_view target = TrimSpace(inner);
  const std::vector<std::string>& candidates = idx.Resolve(wikilinkTargetToFilename(target, isEmbed));
  if (candidates.empty()) return std::nullopt;
  const std::string chosen = ClosestFile(sourceRel, candidates);
  // A relative link is read from the document's own folder: from scenes/cave.md,
  // monsters/goblin.md becomes ../monsters/goblin.md.
  Result<std::string> rel = filepath::Rel(filepath::Dir(sourceRel), chosen);
  if (!rel.ok()) return std::nullopt;
  std::string dest = EncodeLinkPath(filepath::ToSlash(*rel));
  // The anchor is encoded by itself and joined with a bare "#", which has to stay readable as the
  // separator.
  if (!anchor.empty()) dest += "#" + encodeURIComponentSegment(anchor);
  // Comes last so that parentheses in path and anchor are counted together, as a Markdown parser
  // sees them.
  dest = balanceParens(std::move(dest));
  // An embed ignores its display text and is labelled with the chosen file's name.
  if (isEmbed) return fmt::format("![{}]({})", linkText(nameWithoutExt(chosen)), dest);
  return fmt::format("[{}]({})", linkText(display.empty() ? target : display), dest);
}

bool fixWikilinks(std::string_view sourceRel, std::string& content, const FileIndex& idx,
                  std::vector<RefChange>& changes) {
  return rewriteLines(
      sourceRel, content,
      [&](std::string_view line) {
        if (line.find("[[") == std::string_view::npos) return std::string(line);
        // m[0] is the whole match, including the "!" of an embed, which repairWikilink needs to
        // tell the two forms apart.
        return replaceMatches(line, wikilinkRe(), [&](const re2::StringPiece* m) {
          return repairWikilink(sourceRel, std::string_view(m[0].data(), m[0].size()), idx);
        });
      },
      changes);
}

}  // namespace vq::validate
