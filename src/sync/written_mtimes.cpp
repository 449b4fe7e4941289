#include "sync/written_mtimes.h"

#include "platform/path.h"
#include "sync/cached_manifest.h"
#include "sync/content_hash.h"
#include "sync/path_index.h"
#include "sync/post_sync_manifest.h"

namespace vq::sync {

void settleWrittenMtimes(const std::string& root, std::vector<protocol::FileEntry>& entries,
                         platform::FileSystem& fs) {
  ContentHasher hasher;
  for (protocol::FileEntry& e : entries) {
    if (e.Mtime != mtimeUnknown || isFolderPath(e.Path)) continue;
    const std::string path = filepath::Join(root, filepath::FromSlash(e.Path));
    // The time is taken before the content is read: a save after the reading gives the file a
    // later time than the one recorded, so the next scan hashes it again.
    Result<platform::FileInfo> info = fs.Stat(path);
    if (!info.ok()) continue;
    Result<HashAndSize> now = hasher.HashWithSize(path, info->size, fs);
    e.Mtime = now.ok() && now->hash == e.Hash ? info->mtime_ns : staleMtime;
  }
}

}  // namespace vq::sync
