#include "validate/lines.h"

#include <algorithm>

#include "base/unicode.h"

namespace vq::validate {

std::vector<std::size_t> buildLineOffsets(std::string_view source) {
  std::vector<std::size_t> offsets{0};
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
  if (startLine < 1 || startLine > count || startLine >= endLine) return {};
  std::size_t begin = std::min(offsets[startLine - 1], source.size());
  std::size_t end = endLine <= count ? std::min(offsets[endLine - 1], source.size()) : source.size();
  return source.substr(begin, end - begin);
}

}  // namespace

std::string_view lineText(std::string_view source, const std::vector<std::size_t>& offsets, int line) {
  return TrimSpace(lineSpan(source, offsets, line, line + 1));
}

std::string extractLines(std::string_view source, const std::vector<std::size_t>& offsets, int startLine,
                         int endLine) {
  return std::string(TrimSpace(lineSpan(source, offsets, startLine, endLine)));
}

FenceMap buildFenceMap(std::string_view source, const std::vector<std::size_t>& offsets) {
  FenceMap map;
  map.inside_.assign(offsets.size(), false);
  bool open = false;
  for (int line = 1; line <= static_cast<int>(offsets.size()); ++line) {
    if (lineText(source, offsets, line).starts_with("```")) {
      open = !open;
    } else {
      map.inside_[line - 1] = open;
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
