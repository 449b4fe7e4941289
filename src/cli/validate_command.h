// `vq validate [path]`: checks the project of the working directory, or one folder or file,
// against the conventions of its content types (the active ruleset's schemas, downloaded and
// cached), checks that links resolve and that every name survives a sync to Windows; with
// --fix it first turns wikilinks that resolve into relative Markdown links. Findings go to
// standard output; the ruleset-unavailable message to standard error.
// Called from the command's thread only.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::cli {

enum class Strictness { kErrorsFail, kWarningsFail };
enum class FixMode { kCheckOnly, kFix };

// Runs the command from the working directory `wd` with its positional `args` (a path or none).
// Returns the exit status the command ends with once its output is written (0 or 1), or an error
// for the command line to report.
Result<int> RunValidate(const std::string& wd, const std::vector<std::string>& args, Strictness strictness,
                        FixMode fixMode, std::ostream& out, std::ostream& err);

// The writer of repaired documents: replaces `path` atomically with `after` (mode 0644) unless
// it no longer holds `before`, which is then ErrDocumentChanged and leaves it untouched.
Error replaceDocumentIfUnchanged(const std::string& path, std::string_view before, std::string_view after,
                                 platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::cli
