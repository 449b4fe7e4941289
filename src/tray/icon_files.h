// The tray icon files built into the programs: every file under resources/icons
// ("tray-dark-badge.png"), sorted by path. Constant data; thread-safe.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::tray {

std::span<const EmbeddedFile> EmbeddedIconFiles();

}  // namespace vq::tray
