// The depth-first walk every project pass of this area shares: entries of each folder in lexical
// (byte) order, a folder's contents right after the folder itself, unreadable folders skipped.
// An explicit stack keeps deep trees off the call stack. Thread-safe as the FileSystem is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace vq::validate {

// What the walk does after a visit: go on, leave the folder just visited unentered, or end.
enum class WalkStep { kContinue, kSkip, kStop };

using WalkVisitor = std::function<WalkStep(const std::string& rel, const platform::DirEntry& entry)>;

// Visits every entry below `dir` (not `dir` itself); `rel` is the path relative to `dir` with
// system separators. A symbolic link is visited as what it is and never followed.
void WalkTree(const std::string& dir, platform::FileSystem& fs, const WalkVisitor& visit);

// The Markdown files (names ending in ".md") below `dir`, in walk order, as absolute paths;
// folders whose name begins with "." are passed over, `dir` itself is always entered.
std::vector<std::string> markdownFiles(const std::string& dir, platform::FileSystem& fs);

// `path` relative to `rootDir` (system separators), as findings name files; `path` itself when
// there is no relative path between them.
std::string relToRoot(const std::string& rootDir, const std::string& path);

}  // namespace vq::validate
