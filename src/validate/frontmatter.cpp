/*
 * Splits a document at its frontmatter and reads or blanks the block. The other helpers build on
 * splitFrontmatter and frontmatterKeyLines, which hand out views into the caller's text; the
 * functions that return a type or a blanked document copy into strings of their own.
 */
#include "validate/frontmatter.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/unicode.h"
#include "validate/patterns.h"

namespace vq::validate {

namespace {
constexpr std::string_view kOpening = "---\n";
// The line feed belongs to the delimiter, so "---" directly followed by a line of "---" does not
// count as a block; an empty line between them is enough.
constexpr std::string_view kClosing = "\n---";
}  // namespace

Frontmatter splitFrontmatter(std::string_view content) {
  Frontmatter fm;
  // Until both delimiters are found, the whole content counts as body.
  fm.body = content;
  if (!content.starts_with(kOpening)) return fm;
  std::string_view rest = content.substr(kOpening.size());
  std::size_t close = rest.find(kClosing);
  if (close == std::string_view::npos) return fm;
  fm.inner = rest.substr(0, close);
  std::string_view body = rest.substr(close + kClosing.size());
  if (body.starts_with('\n')) body.remove_prefix(1);
  fm.body = body;
  fm.ok = true;
  return fm;
}

const re2::RE2& fmKeyRe() {
  static const re2::RE2 re(R"(^([A-Za-z_][\w-]*)\s*:\s*(.*)$)", bytePatternOptions());
  return re;
}

std::vector<KeyLine> frontmatterKeyLines(std::string_view inner) {
  std::vector<KeyLine> keys;
  while (true) {
    std::size_t eol = inner.find('\n');
    // Trimming drops a trailing carriage return and also any indentation, so an indented "type:"
    // line counts like one at the margin.
    std::string_view line = TrimSpace(inner.substr(0, eol));
    re2::StringPiece key, value;
    if (re2::RE2::FullMatch(line, fmKeyRe(), &key, &value)) {
      keys.push_back({std::string_view(key.data(), key.size()),
                      TrimSpace(std::string_view(value.data(), value.size()))});
    }
    if (eol == std::string_view::npos) return keys;
    inner.remove_prefix(eol + 1);
  }
}

std::optional<std::string> readTypeFrontmatter(std::string_view content) {
  Frontmatter fm = splitFrontmatter(content);
  if (!fm.ok) return std::nullopt;
  for (const KeyLine& line : frontmatterKeyLines(fm.inner)) {
    if (line.key == "type") return std::string(line.value);
  }
  return std::nullopt;
}

std::optional<std::string> contentType(std::string_view content) {
  std::optional<std::string> type = readTypeFrontmatter(content);
  // An empty first type line means no type, even if a later line has a value.
  if (!type || type->empty()) return std::nullopt;
  return type;
}

std::string blankFrontmatter(std::string_view source) {
  Frontmatter fm = splitFrontmatter(source);
  if (!fm.ok) return std::string(source);
  // Keep exactly the line feeds the block used: when the closing "---" is not followed by a line
  // feed, the body starts on the closing line and must stay there.
  std::string_view block = source.substr(0, source.size() - fm.body.size());
  const auto lineFeeds = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
  std::string out;
  out.reserve(lineFeeds + fm.body.size());
  out.append(lineFeeds, '\n');
  out.append(fm.body);
  return out;
}

}  // namespace vq::validate
