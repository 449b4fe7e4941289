/*
 * Vets the paths clients send, derives the key they are compared by and rewrites a path when its
 * folder moves. CheckClientPath runs the whole-string checks first and walks the segments last,
 * returning the first fault it meets. MovedUnderFolder checks nothing and relies on its caller for
 * a path that does lie under the folder.
 */
#include "server/client_path.h"

#include "base/text.h"
#include "base/unicode.h"

namespace vq::server {

namespace {

Error Refuse(std::string_view path, std::string_view why) {
  return Errorf("invalid path {}: {}", Quote(path), why);
}

}  // namespace

Error CheckClientPath(std::string_view path, PathKind kind) {
  if (path.empty()) return Errorf("invalid path: empty");
  // Only the first 64 bytes are quoted, which keeps the message short however long the path is.
  if (path.size() > kMaxPathBytes) return Refuse(path.substr(0, 64), "too long");
  if (!ValidUTF8(path)) return Refuse(path, "not valid UTF-8");
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return Refuse(path, "control character");
  }
  if (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':')) {
    return Refuse(path, "absolute path");
  }
  bool folder = IsFolderPath(path);
  if (kind == PathKind::kFile && folder) return Refuse(path, "a folder where a file was expected");
  if (kind == PathKind::kFolder && !folder) return Refuse(path, "a folder path must end in \"/\"");
  // One final slash is dropped, so "a/b/" yields the segments a and b with no empty one after
  // them; "a//" still leaves an empty segment and is refused.
  std::string_view rest = folder ? path.substr(0, path.size() - 1) : path;
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    std::string_view seg = rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg.empty()) return Refuse(path, "empty segment");
    if (seg == "." || seg == "..") return Refuse(path, "\".\" or \"..\" segment");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return Error();
}

std::string PathKey(std::string_view path) { return ToLower(path); }

std::string MovedUnderFolder(std::string_view path, std::string_view from, std::string_view to) {
  size_t rest = 0;
  for (char c : from) {
    // Each slash in `from` skips one segment of `path`: with "a/b/c.md" and "a/b/", rest goes 0,
    // 2, 4 and leaves "c.md".
    if (c == '/') rest = path.find('/', rest) + 1;
  }
  return std::string(to) + std::string(path.substr(rest));
}

}  // namespace vq::server
