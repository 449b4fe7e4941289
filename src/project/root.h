// The project root: the nearest folder at or above a start path that directly holds a "Library"
// or "shared" subfolder (any case). Reads folder listings only; thread-safe.
#pragma once

#include <string>

namespace vq::project {

// The project root for startPath. A file starts the walk at its folder; a path that does not
// exist is walked from as given. Without a root the start path comes back unchanged. Relative
// paths stay relative.
std::string FindRoot(const std::string& startPath);

// Whether dir directly contains a marker subfolder; a folder that cannot be listed has none.
bool hasRootMarker(const std::string& dir);

}  // namespace vq::project
