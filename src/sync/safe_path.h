// The path guard of sync: every path that comes from the server (or from a record the server
// filled) is turned into a local path inside the project by safeJoin, or refused. It is a pure
// function of its text arguments and never touches the disk, so a refusal cannot have side
// effects. Thread-safe.
//
// A refusal that wraps ErrUnrepresentable marks a path that is fine on the server but cannot
// exist on this machine's file system; callers set such paths aside. Any other refusal is a
// hostile or broken path and a hard error.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::sync {

// "path cannot be stored on this filesystem"
const Error& ErrUnrepresentable();

// The rules of one kind of file system that the guard applies: how a segment can fail to be a
// name there, what counts as a local path, and how paths are joined.
struct PathRules {
  char separator;
  std::string (*unrepresentable_segment)(std::string_view segment);  // reason, or empty
  bool (*is_local)(std::string_view path);
  std::string (*join)(std::string_view root, std::string_view rel);
};

// The rules of the machine the program runs on, and the Windows rules (on any machine, so they
// can be exercised everywhere).
const PathRules& HostPathRules();
const PathRules& WindowsPathRules();

// Why `segment` cannot be a name on Windows: the portable-name reasons, a device name even with
// an extension ("aux.md"), which Windows still opens as the device, and more than 255 UTF-16
// units.
std::string windowsUnrepresentableSegment(std::string_view segment);
// Why `segment` cannot be a name on a POSIX file system: longer than 255 bytes.
std::string posixUnrepresentableSegment(std::string_view segment);
// The reason for this machine.
std::string unrepresentableSegment(std::string_view segment);

// The absolute local path for the server file path `server_path` under `root_dir`, or a refusal.
Result<std::string> safeJoin(std::string_view root_dir, std::string_view server_path);
// The same for a server folder path: one trailing "/" is removed first.
Result<std::string> safeJoinDir(std::string_view root_dir, std::string_view server_path);

// safeJoin under the given rules.
Result<std::string> safeJoinWith(const PathRules& rules, std::string_view root_dir,
                                 std::string_view server_path);

}  // namespace vq::sync
