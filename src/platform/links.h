// Symbolic links, for the link a per-user install puts on the user's search path. Windows
// programs are found through the PATH value instead, so there every call answers "not
// supported". Thread-safe.
#pragma once

#include <string>

#include "base/result.h"

namespace vq::platform {

// Makes `link` a symbolic link to `target`; an existing `link` is an error matching ErrExist.
Error Symlink(const std::string& target, const std::string& link);

// What the symbolic link `link` points to, as written; an error when it is no link.
Result<std::string> ReadLink(const std::string& link);

}  // namespace vq::platform
