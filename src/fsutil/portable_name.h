// Portable names: the tests that tell whether a file or folder name can exist on Windows, whose
// rules are the strictest of the machines a project is synced to (forbidden characters, control
// characters, trailing dots and spaces, reserved device names), and the makers of safe names.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vq::fsutil {

// The characters Windows forbids in a name, in the order they are reported.
inline constexpr std::string_view kReservedChars = "<>:\"|?*\\";

// The forbidden characters that occur in `name`, each once, in the order of kReservedChars.
std::string ReservedCharsIn(std::string_view name);

// The distinct control characters (below U+0020, and U+007F) of `name` in order of first
// occurrence, each written "U+%04X", joined by ", "; empty when none. Bytes that are not UTF-8
// are not control characters.
std::string ControlCharsIn(std::string_view name);

// When the part of `name` before its first "." or ":", trailing spaces removed, is a reserved
// device name (NUL, PRN, AUX, CON, CONOUT$, CONIN$, COM1-9, LPT1-9, in any case): that part as
// written, trailing spaces included.
std::optional<std::string> ReservedDeviceName(std::string_view name);

struct TrimmedName {
  std::string name;      // without trailing dots and spaces
  bool changed = false;  // differs from the input and is not empty ("." and ".." are unchanged)
};
TrimmedName TrimmedForWindows(std::string_view name);

// The first reason Windows cannot hold `name`, or empty: "contains ..." with the forbidden
// characters, "contains control character(s) ...", "ends in a dot or space", or "is the
// reserved device name ..." when the whole name is a device name.
std::string UnrepresentableOnWindows(std::string_view name);

// `name` with control characters and < > : " | ? * \ / # turned into spaces, white space
// collapsed and trimmed, then leading dots and trailing dots and spaces removed. May be empty.
std::string SafeName(std::string_view name);

// A safe, non-empty file name that keeps the extension of `name` (and the double extension
// of a ".metadata.<ext>" sidecar); "untitled" when nothing of the stem survives.
std::string SafeFileName(std::string_view name);

// Splits at the last "." into stem and suffix (the suffix keeps its dot). No dot, a leading dot
// only, or a final dot: no suffix. "dragon.metadata.md" splits into "dragon" and ".metadata.md".
std::pair<std::string, std::string> splitPackageName(std::string_view name);

}  // namespace vq::fsutil
