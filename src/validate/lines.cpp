/*
 * Turns a document into a table of line starts and answers line questions from it.
 * buildLineOffsets comes first; its result, together with the same source, feeds the text
 * functions, and lineTexts in turn feeds buildFenceMap. Functions returning string views point
 * into the source, which must outlive them.
 */
#include "validate/lines.h"

#include <algorithm>

#include "base/unicode.h"

namespace vq::validate {

std::vector<std::size_t> buildLineOffsets(std::string_view source) {
  std::vector<std::size_t> offsets;
  offsets.reserve(static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1);
  offsets.push_back(0);
  for (std::size_t pos = source.find('\n'); pos != std::string_view::npos; pos = source.find('\n', pos + 1)) {
    offsets.push_back(pos + 1);
  }
  return offsets;
}

int offsetToLine(const std::vector<std::size_t>& offsets, std::size_t offset) {
  return static_cast<int>(std::upper_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
}

namespace {

// The raw bytes of lines [startLine, endLine), endLine clamped to the end of the source.
std::string_view lineSpan(std::string_view source, const std::vector<std::size_t>& offsets, int startLine,
                          int endLine) {
  const int count = static_cast<int>(offsets.size());
  // Must come before the indexing below, since `startLine - 1` is used as an index.
  if (startLine < 1 || startLine > count || startLine >= endLine) return {};
  std::size_t begin = std::min(offsets[startLine - 1], source.size());
  // The last line has no following start, so it ends with the source.
  std::size_t end = endLine <= count ? std::min(offsets[endLine - 1], source.size()) : source.size();
  return source.substr(begin, end - begin);
}

}  // namespace

namespace {

bool isASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// TrimSpace, with the ASCII ends of most lines handled without decoding.
std::string_view trimLine(std::string_view s) {
  while (!s.empty() && isASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isASCIISpace(s.back())) s.remove_suffix(1);
  // A byte of 0x80 or more at either end may belong to a multi-byte white space character, which
  // only the decoding TrimSpace can judge.
  if (s.empty() ||
      (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80)) {
    return s;
  }
  return TrimSpace(s);
}

}  // namespace

std::string_view lineText(std::string_view source, const std::vector<std::size_t>& offsets, int line) {
  return trimLine(lineSpan(source, offsets, line, line + 1));
}

// Only the outer ends of the block are trimmed; lines within it keep their spaces and carriage
// returns.
std::string extractLines(std::string_view source, const std::vector<std::size_t>& offsets, int startLine,
                         int endLine) {
  return std::string(TrimSpace(lineSpan(source, offsets, startLine, endLine)));
}

std::vector<std::string_view> lineTexts(std::string_view source, const std::vector<std::size_t>& offsets) {
  std::vector<std::string_view> texts;
  texts.reserve(offsets.size());
  for (int line = 1; line <= static_cast<int>(offsets.size()); ++line) {
    texts.push_back(lineText(source, offsets, line));
  }
  return texts;
}

// Expects trimmed texts, because the backticks are looked for at the very first byte; an indented
// fence in untrimmed text would be missed.
FenceMap buildFenceMap(const std::vector<std::string_view>& lineTexts) {
  FenceMap map;
  map.inside_.assign(lineTexts.size(), false);
  bool open = false;
  for (std::size_t i = 0; i < lineTexts.size(); ++i) {
    if (lineTexts[i].starts_with("```")) {
      // The fence line's own entry keeps the false it was assigned above.
      open = !open;
    } else {
      map.inside_[i] = open;
    }
  }
  return map;
}

std::string_view stripBlockquotePrefix(std::string_view line) {
  if (!line.starts_with('>')) return line;
  line.remove_prefix(1);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return TrimSpace(line);
}

}  // namespace vq::validate
