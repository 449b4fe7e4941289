// A project's ignore rules: the root ".vqignore", in gitignore syntax, deciding which files and
// folders stay out of sync.
//
// Lines as git reads them: a UTF-8 byte-order mark and a CR before each line feed are dropped;
// empty lines and lines starting with "#" are comments; trailing spaces go unless escaped ("\ ");
// a leading "!" re-includes what an earlier line excluded ("\!" and "\#" are literal); a
// trailing "/" matches folders only; a pattern without "/" (apart from a trailing one) matches a
// name at any depth, one with "/" the whole path from the root (a leading "/" only anchors).
// The last line that matches decides. Nothing can be re-included below an excluded folder.
//
// Immutable after Compile; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "sync/wildmatch.h"

namespace vq::sync {

class IgnoreRules {
 public:
  static IgnoreRules Compile(std::string_view text);

  // Whether the project-relative path (forward slashes, a trailing "/" for a folder) is
  // excluded, by itself or because a folder above it is.
  bool Ignored(std::string_view rel_path) const;

  // The same for a path whose folders are already known not to be excluded, as during a walk
  // that does not descend into excluded folders.
  bool IgnoredHere(std::string_view rel_path) const;

 private:
  struct Rule {
    Glob glob;
    bool negated = false;
    bool folders_only = false;
    bool by_name = false;  // matches the last segment rather than the whole path
  };
  std::vector<Rule> rules_;
};

// The rules of `root`/.vqignore, or nothing when it is missing or cannot be read.
std::optional<IgnoreRules> LoadIgnore(const std::string& root,
                                      platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
