/*
 * Sorts paths by their extension alone, lowered first, so "Map.PNG" counts as a PNG; the file's
 * bytes are not looked at.
 */
#include "server/file_kinds.h"

#include "base/unicode.h"
#include "platform/path.h"

namespace vq::server {

namespace {

std::string LowerExt(std::string_view path) { return ToLower(filepath::Ext(path)); }

}  // namespace

bool IsMarkdownPath(std::string_view path) {
  std::string ext = LowerExt(path);
  return ext == ".md" || ext == ".markdown";
}

std::string BinaryContentType(std::string_view path) {
  std::string ext = LowerExt(path);
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".pdf") return "application/pdf";
  // Empty also for markdown, which IsMarkdownPath recognises.
  return "";
}

}  // namespace vq::server
