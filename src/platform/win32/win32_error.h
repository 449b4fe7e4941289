// Errors from Win32 error codes in the form the POSIX twin gives them, "<op> <path>: <reason>",
// matching ErrNotExist, ErrExist and ErrPermission where the code says so. Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace vq::platform {

Error WinError(std::string_view op, std::string_view path, uint32_t code);
// The system's reason alone, for messages that say themselves what failed.
Error WinReason(uint32_t code);
// For two-path operations: "<op> <from> <to>: <reason>".
Error WinError2(std::string_view op, std::string_view from, std::string_view to, uint32_t code);

}  // namespace vq::platform
