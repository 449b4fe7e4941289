// Case-preserving folders: finding a folder whose name matches another in a different case, and
// creating folder paths without doubling a folder that exists under another spelling (which
// would become two folders on Linux and one on Windows). Thread-safe as the FileSystem is;
// concurrent creators of the same path may both succeed, neither loses data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::fsutil {

// The name of the first sub-folder of `parent` (in listing order) equal to `want` under Unicode
// case folding; nothing when none matches or `parent` cannot be listed.
std::optional<std::string> ExistingDirName(const std::string& parent, std::string_view want,
                                           platform::FileSystem& fs = platform::FileSystem::Default());

// Creates the folders of `rel_path` ("/"-separated, empty segments ignored) under `root`, one
// level at a time, reusing at each level an existing folder that matches case-insensitively.
// New folders get mode 0755. Returns the relative path as it now exists on disk, joined with
// "/"; on failure, the error of the level that could not be created (nothing is rolled back).
// A segment that is "." or does not stay inside its parent ("..", and on Windows a drive or a
// device name) is refused before anything is created.
Result<std::string> MkdirAllPreservingCase(const std::string& root, std::string_view rel_path,
                                           platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::fsutil
