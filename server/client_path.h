// Checks of the project-relative paths clients send: forward slashes, no empty, "." or ".."
// segments, not absolute, no NUL or control characters, valid UTF-8, bounded length.
// Paths are only ever used as database keys, but a stored bad path would reach every other
// client that syncs the project, so they are refused at the door. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vq::server {

enum class PathKind {
  kFile,    // no trailing "/"
  kFolder,  // must end in "/"
  kEither,  // a file, or a folder entry when it ends in "/"
};

inline constexpr size_t kMaxPathBytes = 1024;

// An error naming the path and the fault, or ok.
Error CheckClientPath(std::string_view path, PathKind kind);

// The key under which paths are compared: the path in lower case, so two spellings that differ
// only in letter case name one file.
std::string PathKey(std::string_view path);

// Whether the path names a folder entry.
inline bool IsFolderPath(std::string_view path) { return !path.empty() && path.back() == '/'; }

// Where `path`, which lies under the folder `from` (keys compared, so any letter case), goes
// when that folder becomes `to`. Works by segments, not bytes: two spellings of one folder
// may differ in length ("\u212A" and "k" share a key).
std::string MovedUnderFolder(std::string_view path, std::string_view from, std::string_view to);

}  // namespace vq::server
