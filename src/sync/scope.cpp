/*
 * Sorts server entries by lower-cased lookups in two hash sets, and pairs hidden entries with
 * cached ones by server id. SuppressExcluded builds one ExcludedPaths per call and asks it about
 * each entry; leftSyncScope then takes the hidden half of such a split.
 */
#include "sync/scope.h"

#include <string_view>
#include <unordered_map>

#include "base/unicode.h"

namespace vq::sync {

ExcludedPaths::ExcludedPaths(const std::vector<std::string>& excluded) {
  for (const std::string& p : excluded) {
    std::string lower = ToLower(p);
    // A folder goes into both sets: exact_ matches the entry "drafts/" itself and lets empty()
    // answer for both. The copy must precede the move below.
    if (lower.ends_with('/')) folders_.insert(lower);
    exact_.insert(std::move(lower));
  }
}

// Each folder prefix "a/", "a/b/", ... of the path is looked up, so the cost follows the path's
// depth, not the number of exclusions.
bool ExcludedPaths::Hides(std::string_view path) {
  if (exact_.empty()) return false;
  lower_.clear();
  AppendLower(lower_, path);
  if (exact_.contains(lower_)) return true;
  // For "x/drafts/b.md" this tries "x/", then "x/drafts/", so an exclusion "drafts/" counts only
  // from the root.
  for (size_t slash = lower_.find('/'); slash != std::string::npos; slash = lower_.find('/', slash + 1)) {
    if (folders_.contains(lower_.substr(0, slash + 1))) return true;
  }
  return false;
}

ScopeSplit SuppressExcluded(std::vector<protocol::ServerEntry> files, const std::vector<std::string>& excluded) {
  ScopeSplit split;
  ExcludedPaths scope(excluded);
  if (scope.empty()) {
    split.kept = std::move(files);
    return split;
  }
  for (protocol::ServerEntry& f : files) {
    (scope.Hides(f.Path) ? split.hidden : split.kept).push_back(std::move(f));
  }
  return split;
}

std::unordered_set<std::string> leftSyncScope(const std::vector<protocol::ServerEntry>& hidden,
                                              const std::vector<protocol::ServerEntry>& cachedServer) {
  std::unordered_set<std::string> left;
  if (hidden.empty()) return left;
  // The views point into `hidden`, which outlives the map. With a repeated id the last path wins.
  std::unordered_map<std::string_view, std::string_view> path_by_id;
  for (const protocol::ServerEntry& h : hidden) {
    if (!h.ID.empty()) path_by_id[h.ID] = h.Path;
  }
  for (const protocol::ServerEntry& c : cachedServer) {
    if (c.ID.empty()) continue;
    auto it = path_by_id.find(c.ID);
    if (it == path_by_id.end()) continue;
    std::string lower = ToLower(c.Path);
    if (ToLower(it->second) != lower) left.insert(std::move(lower));
  }
  return left;
}

}  // namespace vq::sync
