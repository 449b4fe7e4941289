/*
 * Edits text without touching the bytes around an edit. rewriteLines walks a document line by line
 * and hands the lines outside fences to a callback; replaceMatches edits the regular expression
 * matches within one piece of text, so it can serve inside such a callback.
 */
#include "validate/line_rewrite.h"

#include "base/unicode.h"

namespace vq::validate {

namespace {

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

}  // namespace

bool rewriteLines(std::string_view file, std::string& content,
                  const std::function<std::string(std::string_view)>& rewrite,
                  std::vector<RefChange>& changes) {
  std::string out;
  bool inFence = false;
  bool changed = false;
  int lineNo = 1;
  for (std::size_t start = 0;; ++lineNo) {
    std::size_t nl = content.find('\n', start);
    std::string_view line =
        std::string_view(content).substr(start, nl == std::string::npos ? nl : nl - start);
    // Stays empty for fence lines and fenced text. Empty means "no change", so a rewrite cannot
    // blank a line by returning an empty string.
    std::string after;
    if (TrimSpace(line).starts_with("```")) {
      inFence = !inFence;
    } else if (!inFence) {
      after = rewrite(line);
    }
    if (!after.empty() && after != line) {
      if (!changed) out.assign(content, 0, start);
      changes.push_back(RefChange{std::string(file), lineNo, std::string(line), after});
      changed = true;
      out += after;
    } else if (changed) {
      out += line;
    }
    // The last line has no line feed, so none is added. Content ending in a line feed gets one
    // more round with an empty line.
    if (nl == std::string::npos) break;
    if (changed) out.push_back('\n');
    start = nl + 1;
  }
  if (changed) content = std::move(out);
  return changed;
}

std::string replaceMatches(
    std::string_view text, const re2::RE2& re,
    const std::function<std::optional<std::string>(const re2::StringPiece* m)>& replace) {
  // Room for the whole match in m[0] and three groups, which is why `re` may have at most three.
  re2::StringPiece m[4];
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, m, groups)) {
    const std::size_t begin = m[0].data() - text.data();
    out.append(text.substr(pos, begin - pos));
    std::optional<std::string> replaced = replace(m);
    out.append(replaced ? std::string_view(*replaced) : view(m[0]));
    // Moves past the match in the source text, so replacement text is not searched again.
    pos = begin + m[0].size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vq::validate
