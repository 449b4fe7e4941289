// Lookups by path without letter case: the lists of a pass (the scan, the server's list and the
// cache's two halves) are compared through their lower-cased paths, while each keeps its own
// spelling. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unicode.h"

namespace vq::sync {

// Lower-cased path to the position of its item in a list.
using PathIndex = std::unordered_map<std::string, std::size_t>;

// Indexes `items` by the lower-cased key that `key` picks from each; a later item with the same
// key replaces an earlier one.
template <class T, class KeyFn>
PathIndex indexBy(const std::vector<T>& items, KeyFn key) {
  PathIndex index;
  index.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) index[ToLower(key(items[i]))] = i;
  return index;
}

// The usual key: the item's Path.
template <class T>
PathIndex indexByPath(const std::vector<T>& items) {
  return indexBy(items, [](const T& item) -> const std::string& { return item.Path; });
}

// A folder entry's path ends in "/".
inline bool isFolderPath(std::string_view path) { return !path.empty() && path.back() == '/'; }

// Whether two paths name the same file without regard to letter case.
inline bool samePathFold(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

}  // namespace vq::sync
