// File paths of this machine (Go's path/filepath): the separator, joining, cleaning, and the
// tests for absolute and local paths. POSIX and Win32 twins; pure string functions apart from
// Abs, which reads the working directory. Thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::filepath {

extern const char kSeparator;  // '/' or '\\'

// The shortest equivalent path by lexical processing ("." for an empty path).
std::string Clean(std::string_view path);
// Joins the non-empty elements with the separator and cleans the result ("" when all empty).
std::string Join(std::initializer_list<std::string_view> elems);
inline std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }
bool IsAbs(std::string_view path);
// An absolute, cleaned form of `path`, resolved against the working directory.
Result<std::string> Abs(std::string_view path);
// All but the last element, cleaned ("." when there is none).
std::string Dir(std::string_view path);
// The last element, trailing separators removed ("." for empty, "/" for the root).
std::string Base(std::string_view path);
// The suffix from the last "." of the last element ("" when none).
std::string Ext(std::string_view path);
// Relative, not empty, not climbing out of its base, and on Windows free of drive letters,
// colons and reserved device names.
bool IsLocal(std::string_view path);
// The path that, joined to `base`, is lexically equivalent to `target` (Go's filepath.Rel):
// "." for the same path; an error when there is none (one absolute and the other not, another
// volume, or `base` climbing out with "..").
Result<std::string> Rel(std::string_view base, std::string_view target);
// Turns "/" into the separator, and back.
std::string FromSlash(std::string_view path);
std::string ToSlash(std::string_view path);

}  // namespace vq::filepath
