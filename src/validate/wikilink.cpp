#include "validate/wikilink.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/unicode.h"
#include "validate/patterns.h"

namespace vq::validate {

const re2::RE2& wikilinkRe() {
  static const re2::RE2 re(R"(!?\[\[([^\[\]]+?)\]\])", bytePatternOptions());
  return re;
}

std::string wikilinkTargetToFilename(std::string_view target, bool isEmbed) {
  std::string name = ToLower(target);
  if (isEmbed) return name;
  std::size_t slash = name.find_last_of("/\\");
  std::string_view last =
      slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (last.find('.') == std::string_view::npos) name += ".md";
  return name;
}

namespace {

// Splits `text` at the first `sep`: the part after it (trimmed) goes to `after` and `text` is cut.
void cutAt(std::string_view& text, char sep, std::string& after) {
  std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return;
  after = std::string(TrimSpace(text.substr(at + 1)));
  text = text.substr(0, at);
}

}  // namespace

std::vector<Wikilink> parseWikilinks(std::string_view source, const std::vector<std::size_t>& offsets,
                                     const FenceMap& fences) {
  std::vector<Wikilink> links;
  const re2::RE2& re = wikilinkRe();
  // Every match starts at a "[[" or at a "!" just before one, and ends at the first "]" after
  // the brackets, so the pattern only runs anchored on that short stretch: the same matches as
  // an unanchored search, left to right, without rescanning the whole text for each.
  std::size_t pos = 0;
  std::size_t close = 0;  // the first "]" at or after open + 2; searched for again only once passed
  for (std::size_t open = source.find("[["); open != std::string_view::npos;
       open = source.find("[[", open + 1)) {
    if (open < pos) continue;  // inside the previous match
    std::size_t start = open > pos && source[open - 1] == '!' ? open - 1 : open;
    if (close < open + 2) close = source.find(']', open + 2);
    if (close == std::string_view::npos) break;  // no closing brackets anywhere after
    std::size_t end = std::min(close + 2, source.size());
    re2::StringPiece groups[2];
    if (!re.Match(source, start, end, re2::RE2::ANCHOR_BOTH, groups, 2)) continue;
    std::string_view match(groups[0].data(), groups[0].size());
    pos = start + match.size();
    int line = offsetToLine(offsets, start);
    if (fences.inside(line)) continue;
    Wikilink link;
    std::string_view inner(groups[1].data(), groups[1].size());
    cutAt(inner, '|', link.Display);
    cutAt(inner, '#', link.Anchor);
    link.IsEmbed = match.starts_with('!');
    link.Target = wikilinkTargetToFilename(TrimSpace(inner), link.IsEmbed);
    link.Line = line;
    link.Raw = std::string(match);
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace vq::validate
