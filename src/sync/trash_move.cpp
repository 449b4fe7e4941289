/*
 * Tries a rename first and copies only when that fails with the source still there. The source is
 * removed last, after the copy is complete.
 */
#include "sync/trash_move.h"

#include "fsutil/atomic_write.h"

namespace vq::sync {

Error copyAndRemove(const std::string& src, const std::string& dst, platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(platform::FileInfo info, fs.Stat(src));
  VQ_ASSIGN_OR_RETURN(std::string data, fs.ReadFile(src));
  VQ_TRY(fsutil::writeFileAtomicNew(dst, data, info.mode & 0777, fs));
  return fs.Remove(src);
}

Error moveTrashFile(const std::string& src, const std::string& dst, platform::FileSystem& fs) {
  Error err = fs.RenameNoReplace(src, dst);
  // An occupied destination must not be retried as a copy, and a vanished source leaves nothing to
  // copy.
  if (err.ok() || err.Is(ErrExist()) || !platform::Exists(fs, src)) return err;
  return copyAndRemove(src, dst, fs);
}

}  // namespace vq::sync
