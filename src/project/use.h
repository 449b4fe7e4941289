// Copying content into a session (`vq use`): finding the source and destination from what the
// user typed, and routing each source into the session subfolder of its category (npcs, scenes,
// spells...) found in its path. Thread-safe as the file system is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::project {

// The categories a session sorts its content into, in this order.
const std::vector<std::string_view>& knownCategories();

// Where a path argument may point: itself when absolute, else the working directory and then
// the root joined with it.
std::vector<std::string> candidatePaths(const std::string& root, const std::string& wd,
                                        const std::string& arg);

// The first candidate that exists and is not a folder, cleaned; "source %q not found (tried
// ...)" when none is.
Result<std::string> resolveSourcePath(const std::string& root, const std::string& wd, const std::string& arg,
                                      platform::FileSystem& fs = platform::FileSystem::Default());
// The first candidate that is a folder; "destination session %q not found (tried ...)".
Result<std::string> resolveSessionDir(const std::string& root, const std::string& wd, const std::string& arg,
                                      platform::FileSystem& fs = platform::FileSystem::Default());

// The category of the innermost folder of `source` (relative to the root) that names one in
// any case, in its listed spelling; nothing when no folder does.
std::optional<std::string> categoryFromSource(const std::string& root, const std::string& source);

enum class UseOverwrite { kRefuse, kForce };

// Copies `source` (resolved from `sourceArg`, the argument as typed) into `sessionDir`: into its
// category's subfolder, under `rename` when not empty. Returns the target path.
Result<std::string> UseFile(const std::string& root, const std::string& sourceArg, const std::string& source,
                            const std::string& sessionDir, const std::string& rename, UseOverwrite overwrite,
                            platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::project
