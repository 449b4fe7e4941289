// Replacing a program file that may be running. A running executable cannot be overwritten (on
// Windows) but can be renamed, so the old file steps aside to <dst>.old, the new one takes its
// name, and the aside copy is removed when it can be (it stays while its program runs, and the
// next swap or uninstall removes it). The new file is written in full under a temporary name
// first, so <dst> never names a half-written program. Thread-safe as the file system is.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::winsetup {

// The wrapping context of each step's failure ("cannot replace vq.exe", ...).
struct SwapWording {
  std::string move_aside;  // moving the old file to <dst>.old
  std::string copy;        // writing the new file
  std::string chmod;       // making it executable
};

// Puts a copy of `src` (mode 0755) at `dst`. On failure `dst` is what it was before.
Error swapInFile(platform::FileSystem& fs, const std::string& src, const std::string& dst,
                 const SwapWording& wording);

}  // namespace vq::winsetup
