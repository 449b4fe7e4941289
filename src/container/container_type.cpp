/*
 * Reads and rewrites the `type` line in the front matter of a folder's metadata file. DeclaredType
 * hands the raw value to ParseType, so a text outside Types() counts as no declaration. Declare
 * reads the whole file, lets upsertType build the new text in memory and writes it back. Nothing
 * is kept between calls, so each one sees the file as it is then.
 */
#include "container/container_type.h"

#include <re2/re2.h>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/frontmatter.h"

namespace vq::container {

namespace {

constexpr std::string_view kMetadataFile = "metadata.md";

// The captured key must equal "type" in full, so `typeface: serif` is no type line.
bool isTypeLine(std::string_view line) {
  re2::StringPiece key;
  return re2::RE2::FullMatch(TrimSpace(line), validate::fmKeyRe(), &key) && key == "type";
}

bool isBlank(std::string_view line) { return TrimSpace(line).empty(); }

}  // namespace

const std::vector<Type>& Types() {
  static const std::vector<Type> types = {kCampaign, kSession};
  return types;
}

std::vector<std::string> TypeNames() { return Types(); }

std::optional<Type> ParseType(std::string_view raw) {
  const std::string value = ToLower(TrimSpace(raw));
  for (const Type& t : Types()) {
    if (value == t) return t;
  }
  return std::nullopt;
}

std::optional<Type> DeclaredType(const std::string& dir, platform::FileSystem& fs) {
  Result<std::string> content = fs.ReadFile(filepath::Join(dir, kMetadataFile));
  if (!content.ok()) return std::nullopt;
  std::optional<std::string> declared = validate::readTypeFrontmatter(*content);
  if (!declared) return std::nullopt;
  return ParseType(*declared);
}

bool Is(const std::string& dir, const Type& t, platform::FileSystem& fs) {
  return DeclaredType(dir, fs) == t;
}

std::string upsertType(std::string_view content, const Type& t) {
  const std::string typeLine = "type: " + t;
  if (isBlank(content)) return "---\n" + typeLine + "\n---\n";
  validate::Frontmatter fm = validate::splitFrontmatter(content);
  if (!fm.ok) {
    while (content.starts_with('\n')) content.remove_prefix(1);
    return "---\n" + typeLine + "\n---\n\n" + std::string(content);
  }
  // These views point into content or typeLine, so both must live until out is built.
  std::vector<std::string_view> lines;
  bool replaced = false;
  for (std::string_view rest = fm.inner;;) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    if (isTypeLine(line)) {
      line = typeLine;
      replaced = true;
    }
    lines.push_back(line);
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  // Appended before the blank ends are trimmed, so a blank line that ended the block stays, above
  // the new line.
  if (!replaced) lines.push_back(typeLine);
  std::size_t first = 0, last = lines.size();
  while (first < last && isBlank(lines[first])) ++first;
  while (last > first && isBlank(lines[last - 1])) --last;

  std::string out = "---\n";
  for (std::size_t i = first; i < last; ++i) {
    out.append(lines[i]);
    out.push_back('\n');
  }
  out.append("---");
  // Everything after the closing dashes (their line end, then the body) stays as it was.
  const std::size_t closing =
      static_cast<std::size_t>(fm.inner.data() - content.data()) + fm.inner.size() + 4;
  // fm.inner is a view into content; the 4 covers the line break and the three closing dashes. For
  // "---\ntitle: Keep\n---\n# Keep" that is 4 + 11 + 4 = 19, where the line break after the dashes
  // stands.
  out.append(content.substr(closing));
  return out;
}

Error Declare(const std::string& dir, const Type& t, platform::FileSystem& fs) {
  const std::string path = filepath::Join(dir, kMetadataFile);
  std::string content;
  // Only a missing file counts as empty; going on after another read error would replace the
  // file's text with a bare block.
  if (Result<std::string> read = fs.ReadFile(path); read.ok()) {
    content = std::move(*read);
  } else if (!read.error().Is(ErrNotExist())) {
    return Error::Wrap(read.error(), fmt::format("failed to read {}", path));
  }
  if (Error e = fs.WriteFile(path, upsertType(content, t), 0644); !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to write {}", path));
  }
  return Error();
}

}  // namespace vq::container
