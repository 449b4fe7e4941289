// Access regions of a shared project: the folders of somebody else's project that this account
// was given (a checkout holds only those), and the local files lying outside them, which cannot
// be uploaded. Each pass records what the diff said in the checkout's remote record, announces a
// grant that grew or shrank, and reports files outside the regions; it also words the report of
// server files this machine could not write.
//
// The bookkeeping never fails a pass: a record that cannot be saved is left as it was.
// Thread-safe as the file system is; one pass works on its project's record at a time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"

namespace vq::sync {

// Records the regions of the latest diff in the remote record of `rootDir` (a project without
// one is the user's own and has none), announcing on `out` what was gained or lost since the
// regions stored before. The first regions a record gets are stored without an announcement.
void noteRegions(const std::string& rootDir, const std::vector<std::string>& regions, std::ostream& out);

// Records `paths`, the local files the diff found outside the regions, and says whether to print
// their report now: whenever there are any and the list changed, and, when `quiet` is false (the
// interactive one-off sync), also when it did not.
bool reportOutOfRegion(const std::string& rootDir, const std::vector<std::string>& paths, bool quiet);

// What the last sync recorded of `paths`, the local files outside the regions (compared without
// letter case). They take no part in a pass, so the pass writes these records into its new cache
// unchanged: dropped, a folder granted again would find an untouched local copy looking new and
// push it back over the owner's later edits instead of pulling them.
struct OutOfRegionRecords {
  std::vector<protocol::FileEntry> Files;
  std::vector<protocol::ServerEntry> ServerFiles;
};
OutOfRegionRecords outOfRegionRecords(const CachedManifest& cache, const std::vector<std::string>& paths);

// The report on files outside the regions; "" for none.
std::string describeOutOfRegion(const std::vector<std::string>& paths);

// The report on server files whose names this machine cannot store; "" for none.
std::string DescribeUnwritable(const std::vector<std::string>& paths);

struct RegionDelta {
  std::vector<std::string> gained;  // in `after`, not in `before`
  std::vector<std::string> lost;    // in `before`, not in `after` and not inside a gained region
  bool operator==(const RegionDelta&) const = default;
};

// What changed from `before` to `after` (exact comparisons), both lists in byte order.
RegionDelta regionDelta(const std::vector<std::string>& before, const std::vector<std::string>& after);

// Whether `path` lies in one of `roots`: a root that is empty (after trailing slashes are
// removed) is the whole project; otherwise the path is the root or below it.
bool coveredBy(const std::vector<std::string>& roots, const std::string& path);

// The announcement of a changed grant, one line per kind; "" when nothing changed.
std::string describeRegionChange(const std::vector<std::string>& gained,
                                 const std::vector<std::string>& lost);

}  // namespace vq::sync
