// Writing the small JSON files of the per-user configuration into a private folder (they are
// read back through base/json_decode.h). Thread-safe; a file is replaced whole, so readers see
// the old or the new one, and of concurrent writers of one file the last wins.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"

namespace vq::config {

// Writes `doc` with two-space indentation and no trailing line break to `path` atomically,
// creating its folder with mode 0700; the file gets mode 0600 even when it existed with a wider
// one.
Error WriteJsonFile(const std::string& path, const Json& doc);

}  // namespace vq::config
