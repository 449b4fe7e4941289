// Errors from errno, in the form Go's os package gives them: "<op> <path>: <reason>", matching
// ErrNotExist, ErrExist and ErrPermission where the errno says so.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vq::platform {

Error PosixError(std::string_view op, std::string_view path, int err);
// For two-path operations: "<op> <from> <to>: <reason>".
Error PosixError2(std::string_view op, std::string_view from, std::string_view to, int err);

}  // namespace vq::platform
