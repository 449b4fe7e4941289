/*
 * Scans and rewrites path strings byte by byte, with kSeparator as the only difference between
 * systems.
 */
#include "platform/path.h"

namespace vq::filepath {

std::string Ext(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/' || c == kSeparator) break;
    // "a.tar.gz" gives ".gz", and a leading dot counts too: ".profile" gives ".profile".
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

std::string FromSlash(std::string_view path) {
  std::string out(path);
  if (kSeparator != '/') {
    for (char& c : out) if (c == '/') c = kSeparator;
  }
  return out;
}

std::string ToSlash(std::string_view path) {
  std::string out(path);
  if (kSeparator != '/') {
    for (char& c : out) if (c == kSeparator) c = '/';
  }
  return out;
}

}  // namespace vq::filepath
