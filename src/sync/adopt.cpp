#include "sync/adopt.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/unicode.h"
#include "fsutil/atomic_write.h"
#include "sync/disk_moved.h"
#include "sync/path_maps.h"
#include "sync/safe_path.h"

namespace vq::sync {

namespace {

constexpr uint32_t kFileMode = 0644;

// Gives every entry of `path` (in any letter case) the reconciled content's hash and size.
void Settle(std::vector<protocol::FileEntry>& side, const std::string& lowered,
            const protocol::ReconciledFile& file) {
  for (protocol::FileEntry& entry : side) {
    if (ToLower(entry.Path) != lowered) continue;
    entry.Hash = file.ContentHash;
    entry.Size = static_cast<int64_t>(file.Content->size());
    entry.Mtime = 0;
  }
}

}  // namespace

adoptResult adoptReconciled(const std::string& rootDir,
                            const std::vector<protocol::ReconciledFile>& reconciled,
                            std::vector<protocol::FileEntry>& serverSide,
                            std::vector<protocol::FileEntry>& localSide, std::ostream& out,
                            platform::FileSystem& fs) {
  adoptResult result;
  if (reconciled.empty()) return result;
  pathHashes sentHash;
  for (const protocol::FileEntry& entry : serverSide) sentHash[ToLower(entry.Path)] = entry.Hash;

  for (const protocol::ReconciledFile& file : reconciled) {
    if (file.Content) {
      auto local = safeJoin(rootDir, file.Path);
      if (!local.ok()) {
        fmt::print(out, "  ⚠ Reconciled on the server but not written locally: {} ({})\n", file.Path,
                   local.error());
        continue;
      }
      const std::string lowered = ToLower(file.Path);
      auto sent = sentHash.find(lowered);
      // Only a file this pass pushed has a result to adopt; any other path names a local file
      // that took no part (an ignored one, say), which must not be overwritten.
      if (sent == sentHash.end()) {
        fmt::print(
            out, "  ⚠ Reconciled on the server but not written locally: {} (it was not part of this push)\n",
            file.Path);
        continue;
      }
      // The content is on disk beside the file before the check, so that a save the user
      // makes meanwhile is seen rather than replaced (the rename follows the check at once).
      auto written = fsutil::AtomicFile::Create(*local, fs);
      Error err = written.error();
      if (err.ok()) err = (*written)->Append(*file.Content);
      if (err.ok()) err = (*written)->Prepare(kFileMode);
      if (!err.ok()) {
        result.err = Error::Wrap(err, "failed to write reconciled " + file.Path);
        return result;
      }
      const diskMove move = diskMovedSince(*local, sent->second, fs);
      if (move.moved) {
        out << leftAloneLine(file.Path, move);
        Settle(serverSide, lowered, file);
        continue;  // the prepared file goes with `written`
      }
      if (err = (*written)->Commit(kFileMode); !err.ok()) {
        result.err = Error::Wrap(err, "failed to write reconciled " + file.Path);
        return result;
      }
      Settle(serverSide, lowered, file);
      Settle(localSide, lowered, file);
    }
    if (file.Resolution == protocol::kResolutionMerged) {
      fmt::print(out, "  Merged: {} (your edit and the server's are both in it)\n", file.Path);
      ++result.merged;
    } else if (file.Resolution == protocol::kResolutionConflict) {
      if (file.Content) {
        fmt::print(
            out,
            "  Conflict: {} (yours won where the two clashed; the rest of the server's edit is kept, and its "
            "copy is in this file's history)\n",
            file.Path);
      } else {
        fmt::print(out, "  Conflict: {} (your copy won; the server's is in this file's history)\n",
                   file.Path);
      }
      ++result.displaced;
    }
  }
  return result;
}

}  // namespace vq::sync
