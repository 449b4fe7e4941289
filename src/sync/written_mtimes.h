// Modification times for the files a pass wrote. A pulled or merged file enters the cache with
// its time unknown (mtimeUnknown); the time it has on disk when the cache is saved vouches for
// the hash the pass recorded only if the file still holds that content: the user may have saved
// it again since the pass wrote it, and a cache that paired the new time with the old hash
// would hide that edit from every later scan.
//
// Reads the files through the given FileSystem; not thread-safe for one list.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"
#include "protocol/sync_wire.h"

namespace vq::sync {

// Gives each file entry of `entries` whose time is unknown the time it has on disk when its
// content there still hashes to the entry's hash, and staleMtime (hash it again next time) when
// it does not or cannot be read. Entries with a known time, folder entries and files no longer
// there are left as they are.
void settleWrittenMtimes(const std::string& root, std::vector<protocol::FileEntry>& entries,
                         platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
