// The relative path from one path to another by lexical processing (Go's filepath.Rel), shared
// by the POSIX rules and the Windows rules of winpath.h: each gives its separator, cleaning,
// volume names and whether names compare without case. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::relpath {

struct Flavor {
  char separator;
  std::string (*clean)(std::string_view);
  std::string (*volume_name)(std::string_view);  // "" where paths have no volumes
  bool fold_case;
};

// The path that, joined to `base`, is lexically equivalent to `target`; nothing when there is
// none (one is absolute and the other not, different volumes, or `base` climbs out with "..").
std::optional<std::string> Rel(std::string_view base, std::string_view target, const Flavor& flavor);

// `rel` as a result, or the error "Rel: can't make <target> relative to <base>".
Result<std::string> OrError(std::optional<std::string> rel, std::string_view base, std::string_view target);

}  // namespace vq::relpath
