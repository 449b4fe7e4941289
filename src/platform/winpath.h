// Windows path rules as pure string functions (Go's path/filepath on Windows): volume names
// (drive letters, UNC shares, \\.\ and \\?\ device paths), cleaning, joining, and the tests for
// absolute and local paths, including reserved device names. Compiled on every platform so the
// rules are tested on Linux; win32/path.cpp is built on them. Both '/' and '\' separate, and
// results use '\'. Thread-safe.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vq::winpath {

inline constexpr char kSeparator = '\\';

inline bool IsSlash(char c) { return c == '\\' || c == '/'; }

// Length of the leading volume name: "C:" (2), "\\host\share", "\\.\C:", "\\?\UNC\host\share".
std::size_t VolumeNameLen(std::string_view path);
// The leading volume name with '/' turned into '\'.
std::string VolumeName(std::string_view path);

std::string Clean(std::string_view path);
// Joins the non-empty elements and cleans the result ("" when all are empty). "C:" joined with
// "f" stays drive-relative ("C:f").
std::string Join(std::initializer_list<std::string_view> elems);
bool IsAbs(std::string_view path);
std::string Dir(std::string_view path);
std::string Base(std::string_view path);
// Relative to its base and staying inside it: not empty, not rooted, no volume, no colon, no
// component that is a reserved device name (with or without an extension), no climbing out.
bool IsLocal(std::string_view path);
// The relative path from `base` to `target` (Go's filepath.Rel): volumes must match and names
// compare without (ASCII) case; nothing when there is no relative path.
std::optional<std::string> Rel(std::string_view base, std::string_view target);

// When `name` names a device (NUL, PRN, AUX, CON, CONIN$, CONOUT$, COM1-9, LPT1-9, in any
// case): the part of `name` before its first "." or ":", as written, trailing spaces included.
// Windows ignores what follows and the trailing spaces of that part.
std::optional<std::string_view> ReservedDeviceStem(std::string_view name);

}  // namespace vq::winpath
