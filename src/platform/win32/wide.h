// Conversions between the UTF-8 strings of the program and the UTF-16 strings of the Win32 API,
// and the long-path form of file names. Text that is not valid UTF-8 converts with U+FFFD in
// place of the bad bytes. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::platform {

std::wstring Widen(std::string_view s);
std::string Narrow(std::wstring_view s);

// A path for the file API: absolute paths that may pass MAX_PATH get the "\\?\" prefix (after
// cleaning, since the prefix turns off the system's own cleaning).
std::wstring SysPath(const std::string& path);

}  // namespace vq::platform
