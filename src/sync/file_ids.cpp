/*
 * Both calls fold the path before taking the mutex, so only the map access is serialized, and a
 * later id for an equal folded path replaces the earlier one.
 */
#include "sync/file_ids.h"

#include "base/unicode.h"

namespace vq::sync {

void fileIDs::set(std::string_view path, std::string_view id) {
  if (id.empty()) return;
  std::string key = ToLower(path);
  std::lock_guard lock(mu_);
  ids_[std::move(key)] = std::string(id);
}

std::string fileIDs::get(std::string_view path) const {
  const std::string key = ToLower(path);
  std::lock_guard lock(mu_);
  auto it = ids_.find(key);
  return it == ids_.end() ? std::string() : it->second;
}

}  // namespace vq::sync
