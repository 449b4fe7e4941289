// Validation of a whole project, of one folder or of one file: every Markdown file goes through
// the document rules with one file index and one set of folder defaults for the whole run, and
// the card layouts that the registry's schemas name are checked against the project's layouts.
// Findings come in walk order (depth-first, entries by name; folders whose name begins with "."
// passed over). Documents are read, parsed and checked on a few threads; the findings do not
// depend on how many. Never fails and writes nothing. Needs the schema registry initialised;
// thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"
#include "validate/diagnostic.h"

namespace vq::validate {

std::vector<Diagnostic> ValidateProject(const std::string& rootDir,
                                        platform::FileSystem& fs = platform::FileSystem::Default());

// Every Markdown file under `dir` (entered whatever its name); links resolve against the whole
// project and folder defaults come from it.
std::vector<Diagnostic> ValidateDir(const std::string& rootDir, const std::string& dir,
                                    platform::FileSystem& fs = platform::FileSystem::Default());

// One file, with the folder defaults of its folder and those above it.
std::vector<Diagnostic> ValidateFile(const std::string& rootDir, const std::string& filePath,
                                     platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
