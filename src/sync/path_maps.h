// The lookups by server path that the stages of a sync pass hand each other: sizes by the exact
// spelling, hashes and membership by the lower-cased path. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vq::sync {

using pathSizes = std::unordered_map<std::string, int64_t>;
using pathHashes = std::unordered_map<std::string, std::string>;
using pathSet = std::unordered_set<std::string>;

}  // namespace vq::sync
