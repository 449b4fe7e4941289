// The tray icon files compiled into the tray check, from resources/icons. Constant data.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::platform {

std::span<const EmbeddedFile> TrayCheckIconFiles();

}  // namespace vq::platform
