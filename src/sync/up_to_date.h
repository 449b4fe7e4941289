// Whether a pass has nothing to do, told straight from the compact lists the scan and the diff
// leave (the scan, the cache it read and the server's list in the scan's strings), so that a
// large project that is already in step costs no plain copy of its lists. The answer is sure or
// nothing: the test holds only where the full planning (planPass) finds no action, no rename and
// no local move, and for everything it cannot vouch for it says "don't know", and the pass plans
// in full.
//
// It vouches for the usual case: every list names the same paths, spelled alike, with the same
// hash on both local sides, the same hash and id on both server sides, and nothing in the way
// of a folder entry's or a refused file's rules.
//
// Pure function; thread-safe as its arguments are left alone.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sync/compact_manifest.h"
#include "sync/scan.h"
#include "sync/scope.h"

namespace vq::sync {

// With `server` the diff's list kept in `scan.cache.strings` (nothing outside the regions left
// out of the scan): the number of server entries `scope` hides from the pass when the pass is
// sure to have nothing to do, else nothing.
std::optional<size_t> surelyUpToDate(const ScanResult& scan,
                                     const std::vector<CompactManifest::Server>& server,
                                     ExcludedPaths& scope);

}  // namespace vq::sync
