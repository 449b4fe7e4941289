/*
 * Makes a project path fit for Windows by splitting it at the slashes, replacing the segments
 * Windows refuses and joining it again. A changed path is then offered to the caller's `taken`
 * check and numbered until it is free.
 */
#include "server/windows_names.h"

#include <fmt/format.h>

#include <vector>

#include "fsutil/portable_name.h"

namespace vq::server {

namespace {

// A safe form of one segment. Device names survive SafeName, so their stem gets a "_".
std::string SafeSegment(std::string_view seg, bool is_file) {
  std::string safe = is_file ? fsutil::SafeFileName(seg) : fsutil::SafeName(seg);
  if (safe.empty()) safe = "untitled";
  if (!fsutil::UnrepresentableOnWindows(safe).empty()) {
    // The "_" goes before a file's extension; a folder name has no extension to keep, so it goes
    // at the end, as "aux" becomes "aux_".
    auto [stem, ext] = is_file ? fsutil::splitPackageName(safe) : std::pair<std::string, std::string>(safe, "");
    safe = stem + "_" + ext;
  }
  return safe;
}

}  // namespace

std::string WindowsSafePath(std::string_view path, const std::function<bool(const std::string&)>& taken) {
  bool folder = !path.empty() && path.back() == '/';
  std::string_view rest = folder ? path.substr(0, path.size() - 1) : path;
  std::vector<std::string> segs;
  for (size_t start = 0;;) {
    size_t slash = rest.find('/', start);
    // With no slash left the count is npos, which takes the rest of the text. An empty path thus
    // gives one empty segment.
    segs.emplace_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  bool changed = false;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (fsutil::UnrepresentableOnWindows(segs[i]).empty()) continue;
    // The last segment counts as a file name unless the path ended in "/"; all others are folders.
    segs[i] = SafeSegment(segs[i], !folder && i + 1 == segs.size());
    changed = true;
  }
  // An unchanged path is returned without asking `taken`, so an entry that already exists under a
  // good name keeps it.
  if (!changed) return std::string(path);
  auto join = [&](std::string_view last) {
    std::string out;
    for (size_t i = 0; i + 1 < segs.size(); ++i) out += segs[i] + "/";
    out += last;
    if (folder) out += "/";
    return out;
  };
  std::string candidate = join(segs.back());
  auto [stem, ext] = folder ? std::pair<std::string, std::string>(segs.back(), "") : fsutil::splitPackageName(segs.back());
  // Numbers go on the last segment, even if only a folder was replaced. With "a/Who What.md" and
  // its " (2)" in use, "a/Who? What.md" ends as " (3)". The loop ends when `taken` first says no.
  for (int n = 2; taken(candidate); ++n) candidate = join(fmt::format("{} ({}){}", stem, n, ext));
  return candidate;
}

}  // namespace vq::server
