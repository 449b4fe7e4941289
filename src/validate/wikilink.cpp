#include "validate/wikilink.h"

#include <re2/re2.h>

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
  if (source.find("[[") == std::string_view::npos) return links;  // the common case, without a search
  const re2::RE2& re = wikilinkRe();
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos < source.size() && re.Match(source, pos, source.size(), re2::RE2::UNANCHORED, groups, 2)) {
    std::string_view match(groups[0].data(), groups[0].size());
    std::size_t start = static_cast<std::size_t>(match.data() - source.data());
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
