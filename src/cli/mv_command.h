// `vq mv <src> <dest>`: moves or renames one file of the project (with its metadata sidecar) and
// rewrites every reference to it. Everything that can be checked is checked before the first
// write; when a move still fails, the moved files go back and the rewritten documents get their
// old text again, so the project never points at a file that is not there.
// Thread-safe as the file system is.
#pragma once

#include <ostream>
#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::cli {

enum class MvMode { kApply, kDryRun };
enum class MvOverwrite { kRefuse, kForce };

// `wd` is the working directory the arguments are relative to. The summary goes to `out`, the
// ambiguous references' warnings to `err`.
Error RunMv(const std::string& wd, const std::string& src, const std::string& dest, MvMode mode,
            MvOverwrite overwrite, std::ostream& out, std::ostream& err,
            platform::FileSystem& fs = platform::FileSystem::Default());

// The path a move's destination argument names, for a source at `srcAbs`: a bare name (no "/")
// is a new name in the source's folder, taking the source's extension when it has none; an
// existing folder, or an argument ending in "/", means "into that folder, same name"; otherwise
// the working directory, then the root, joined with it, the first inside the root winning.
std::string resolveDestPath(const std::string& root, const std::string& wd, const std::string& srcAbs,
                            const std::string& dest,
                            platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::cli
