/*
 * Tells file kinds apart from the path text alone, without opening a file. Extension finds the raw
 * ending, LowerExt lowers it, and the two helpers below compare it with lower-case endings.
 */
#include "protocol/file_kinds.h"

#include "base/unicode.h"

namespace vq::protocol {

namespace {

std::string LowerExt(std::string_view path) { return ToLower(Extension(path)); }

bool MarkdownExt(std::string_view lower_ext) { return lower_ext == ".md" || lower_ext == ".markdown"; }

// The empty result also means "not a stored binary", which IsHostable relies on: an ending added
// here becomes hostable too.
std::string ContentTypeOfExt(std::string_view lower_ext) {
  if (lower_ext == ".png") return "image/png";
  if (lower_ext == ".jpg" || lower_ext == ".jpeg") return "image/jpeg";
  if (lower_ext == ".gif") return "image/gif";
  if (lower_ext == ".webp") return "image/webp";
  if (lower_ext == ".pdf") return "application/pdf";
  return "";
}

}  // namespace

std::string_view Extension(std::string_view path) {
  // One pass from the end: the scan asks this of every file's path.
  for (size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    // The result is a view into `path` and must not outlive its text.
    if (c == '.') return path.substr(i);
    // Both separators end the scan on any platform, so "folder.md/readme" has no extension.
    if (c == '/' || c == '\\') return {};
  }
  return {};
}

bool IsMarkdown(std::string_view path) { return MarkdownExt(LowerExt(path)); }

bool IsHostable(std::string_view path) {
  const std::string ext = LowerExt(path);
  return MarkdownExt(ext) || !ContentTypeOfExt(ext).empty();
}

std::string BinaryContentType(std::string_view path) { return ContentTypeOfExt(LowerExt(path)); }

std::string canonicalizeExt(std::string_view path) {
  std::string_view ext = Extension(path);
  std::string out(path.substr(0, path.size() - ext.size()));
  out += ToLower(ext);
  return out;
}

}  // namespace vq::protocol
