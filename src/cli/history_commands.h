// The handlers of `vq history`, `vq show`, `vq diff` and `vq restore`: the service's version
// history of the project of the working directory. Paths are relative to the project root, with
// either slash. Output goes to `out`; `restore` asks on `in`. Thread-safe as the file system is.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/shared.h"

namespace vq::cli {

// `args`: nothing (the whole project), a folder, or a file.
Error RunHistory(const std::vector<std::string>& args, int64_t limit, std::ostream& out);

Error RunShow(const std::string& path, int64_t version, std::ostream& out);

// `args`: the path, then up to two version numbers.
Error RunDiff(const std::vector<std::string>& args, bool noColor, std::ostream& out);

// `to`: a version number or a time spec.
Error RunRestore(const std::string& path, const std::string& to, Confirmed confirmed, std::istream& in,
                 std::ostream& out);

}  // namespace vq::cli
