#include "platform/relpath.h"

#include <algorithm>

namespace vq::relpath {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(std::string_view a, std::string_view b, const Flavor& flavor) {
  if (!flavor.fold_case) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

std::optional<std::string> Rel(std::string_view base_path, std::string_view target_path,
                               const Flavor& flavor) {
  const char sep = flavor.separator;
  const std::string base_vol = flavor.volume_name(base_path);
  const std::string targ_vol = flavor.volume_name(target_path);
  const std::string base_clean = flavor.clean(base_path);
  const std::string targ_clean = flavor.clean(target_path);
  if (Same(targ_clean, base_clean, flavor)) return ".";
  std::string_view base = std::string_view(base_clean).substr(std::min(base_vol.size(), base_clean.size()));
  std::string_view targ = std::string_view(targ_clean).substr(std::min(targ_vol.size(), targ_clean.size()));
  std::string root(1, sep);
  if (base == ".") {
    base = "";
  } else if (base.empty() && base_vol.size() > 2) {
    base = root;  // a UNC share is rooted
  }
  // "\a" and "a" are both relative on Windows, so rootedness is read from the text.
  const bool base_rooted = !base.empty() && base[0] == sep;
  const bool targ_rooted = !targ.empty() && targ[0] == sep;
  if (base_rooted != targ_rooted || !Same(base_vol, targ_vol, flavor)) return std::nullopt;

  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const std::size_t bl = base.size(), tl = targ.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != sep) ++bi;
    while (ti < tl && targ[ti] != sep) ++ti;
    if (!Same(targ.substr(t0, ti - t0), base.substr(b0, bi - b0), flavor)) break;
    if (bi == bl && ti == tl) return ".";  // equal after all; cannot happen after the check above
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (base.substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 == bl) return std::string(targ.substr(t0));
  // Base elements are left: go up before going down.
  std::string rel = "..";
  for (char c : base.substr(b0)) {
    if (c == sep) {
      rel.push_back(sep);
      rel += "..";
    }
  }
  if (t0 != tl) {
    rel.push_back(sep);
    rel += targ.substr(t0);
  }
  return rel;
}

Result<std::string> OrError(std::optional<std::string> rel, std::string_view base, std::string_view target) {
  if (rel) return std::move(*rel);
  return Errorf("Rel: can't make {} relative to {}", target, base);
}

}  // namespace vq::relpath
