// Project paths that every client can hold: Windows refuses names with < > : " | ? * \,
// control characters, trailing dots or spaces, and device names such as CON. The service
// stores such files under a safe spelling and tells the uploader of the rename.
// Pure functions; thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vq::server {

// `path` (project-relative, forward slashes, a trailing "/" for a folder entry) with every
// segment Windows cannot hold replaced by a safe one; unchanged when all segments are fine.
// `taken` says whether a candidate is already used by another entry; a replaced file name then
// gets " (2)", " (3)", ... before its extension.
std::string WindowsSafePath(std::string_view path, const std::function<bool(const std::string&)>& taken);

}  // namespace vq::server
