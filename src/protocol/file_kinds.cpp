#include "protocol/file_kinds.h"

#include "base/unicode.h"

namespace vq::protocol {

namespace {

std::string LowerExt(std::string_view path) { return ToLower(Extension(path)); }

}  // namespace

std::string_view Extension(std::string_view path) {
  size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos && sep > dot) return {};
  return path.substr(dot);
}

bool IsMarkdown(std::string_view path) {
  std::string ext = LowerExt(path);
  return ext == ".md" || ext == ".markdown";
}

bool IsHostable(std::string_view path) {
  return IsMarkdown(path) || !BinaryContentType(path).empty();
}

std::string BinaryContentType(std::string_view path) {
  std::string ext = LowerExt(path);
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".pdf") return "application/pdf";
  return "";
}

std::string canonicalizeExt(std::string_view path) {
  std::string_view ext = Extension(path);
  std::string out(path.substr(0, path.size() - ext.size()));
  out += ToLower(ext);
  return out;
}

}  // namespace vq::protocol
