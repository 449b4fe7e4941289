// Moving one file in or out of the trash: a rename, or where renaming is impossible (another
// volume) a copy and a delete. Thread-safe as the FileSystem is.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::sync {

// Copies `src` to `dst` (written atomically, keeping the permission bits) and then deletes
// `src`. A failed copy leaves `src` alone and no part of it at `dst`; nothing already at `dst`
// is ever replaced (the error matches ErrExist then).
Error copyAndRemove(const std::string& src, const std::string& dst, platform::FileSystem& fs);

// Renames `src` to `dst`, falling back to copyAndRemove when the rename fails and `src` is
// still there. Never replaces anything at `dst`, even a file that appears there while the move
// runs: the error matches ErrExist then, and `src` stays where it was.
Error moveTrashFile(const std::string& src, const std::string& dst, platform::FileSystem& fs);

}  // namespace vq::sync
