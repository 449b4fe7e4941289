// The tray program's icon files built into vq (resources/app-icon), for the desktop entries a
// Linux install writes. Constant data; thread-safe.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::winsetup {

std::span<const EmbeddedFile> EmbeddedAppIconFiles();

}  // namespace vq::winsetup
