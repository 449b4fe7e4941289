// Portability findings: every file and folder name of a project (or of one folder or file) that
// would not survive a sync to Windows, with a concrete rename for each: forbidden and control
// characters, trailing dots or spaces, reserved device names, names differing only in case, and
// file paths too long once the project root and the trash prefix are added. Reports only; never
// fails. Pure apart from reading folder listings; thread-safe as the FileSystem is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "validate/diagnostic.h"

namespace vq::validate {

// The longest root-relative file path, in UTF-8 bytes, that leaves room under Windows'
// 260-character limit for the project root and ".vq-trash/<batch>/files/".
inline constexpr std::size_t maxRelPathBudget = 170;

// One problem of one name.
struct nameIssue {
  std::string message;
  std::string suggestion;
  Severity severity = SeverityError;

  bool operator==(const nameIssue&) const = default;
};

// The characters as message phrases ("a colon", "\"<\""...): one alone, two joined by " and ",
// more by ", " with ", and " before the last.
std::string describeChars(std::string_view chars);

// Each issue of one name, in this order: forbidden characters, control characters, trailing
// dots or spaces, a reserved device name (a warning when it is only the name's stem).
std::vector<nameIssue> checkWindowsName(std::string_view name);

// The findings for `target`, a file or a folder tree under `rootDir`: every name's issues in
// walk order, then the names that differ only in case. A target that cannot be examined gives
// none; below a folder target, dot names and "node_modules" are passed over.
std::vector<Diagnostic> CheckPortability(const std::string& rootDir, const std::string& target,
                                         platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
