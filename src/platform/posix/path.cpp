/*
 * Handles slash-separated paths, mostly as text. Clean is the core: Abs, Join, Dir, IsLocal and
 * Rel rely on it, so their results share one normal form. It never looks at the disk, so ".."
 * drops the name before it even where that name is a symlink. Only Abs asks the system, for the
 * working directory.
 */
#include "platform/path.h"

#include "platform/env.h"
#include "platform/relpath.h"

namespace vq::filepath {

const char kSeparator = '/';

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
  return Join(wd, path);
}

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out;
  if (rooted) out.push_back('/');
  std::size_t dotdot = out.size();  // out[:dotdot] cannot be backtracked over
  std::size_t i = 0;
  const std::size_t n = path.size();
  while (i < n) {
    if (path[i] == '/') {
      ++i;
    } else if (path[i] == '.' && (i + 1 == n || path[i + 1] == '/')) {
      ++i;
    } else if (path[i] == '.' && path[i + 1] == '.' && (i + 2 == n || path[i + 2] == '/')) {
      i += 2;
      // Drops the last name: at ".." in "a/b/../c", out goes from "a/b" to "a" and ends as "a/c".
      // With nothing to drop, a relative path keeps the ".." and a rooted one ignores it, so "/.."
      // gives "/".
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (i < n && path[i] != '/') out.push_back(path[i++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined.push_back(kSeparator);
    joined.append(e);
  }
  // Clean would turn an empty string into ".", so joining nothing stays empty.
  return joined.empty() ? joined : Clean(joined);
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string Dir(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && path[i - 1] != '/') --i;
  // "a/b" is cut to "a/" and cleaned to "a"; "f" is cut to nothing, which gives ".".
  return Clean(path.substr(0, i));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 0 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

bool IsLocal(std::string_view path) {
  if (IsAbs(path) || path.empty()) return false;
  std::string cleaned = Clean(path);
  // Cleaning first exposes hidden climbs: "a/../../b" becomes "../b" and is refused.
  return !(cleaned == ".." || cleaned.starts_with("../"));
}

Result<std::string> Rel(std::string_view base, std::string_view target) {
  static constexpr relpath::Flavor kPosix{'/', &Clean, [](std::string_view) { return std::string(); }, false};
  return relpath::OrError(relpath::Rel(base, target, kPosix), base, target);
}

}  // namespace vq::filepath
