// Moving one file in or out of the trash: a rename, or where renaming is impossible (another
// volume) a copy and a delete. Thread-safe as the FileSystem is.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::sync {

// Copies `src` to `dst` (written atomically, keeping the permission bits) and then deletes
// `src`. A failed copy leaves `src` alone and no part of it at `dst`.
Error copyAndRemove(const std::string& src, const std::string& dst, platform::FileSystem& fs);

// Renames `src` to `dst`, falling back to copyAndRemove when the rename fails and `src` is
// still there. The caller makes sure nothing is at `dst`.
Error moveTrashFile(const std::string& src, const std::string& dst, platform::FileSystem& fs);

}  // namespace vq::sync
