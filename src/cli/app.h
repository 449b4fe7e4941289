// RunApp: the tray app, the whole of the Tomekeep program and of `vq app`. Runs until the user
// quits it. Called from the main thread only.
#pragma once

#include "base/error.h"

namespace vq::cli {

enum class SyncAtStart { kYes, kNo };

// Loads the credentials and runs the tray until it quits. The tray is not built yet, so this
// reports that.
Error RunApp(SyncAtStart sync);

}  // namespace vq::cli
