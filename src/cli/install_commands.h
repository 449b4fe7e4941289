// The handlers of `vq app install` and `vq app uninstall`: the per-user install of both programs
// (winsetup) and what it says about it. Not thread-safe; one runs at a time.
#pragma once

#include <ostream>

#include "base/error.h"
#include "winsetup/desktop.h"

namespace vq::cli {

enum class Autostart { kRegister, kSkip };

// Installs from the folder of the running program, prints what was done, then starts the
// installed tray program without waiting for it.
Error RunAppInstall(Autostart autostart, std::ostream& out,
                    winsetup::Desktop& desktop = winsetup::Desktop::Default());

// Undoes the install and prints what was done.
Error RunAppUninstall(std::ostream& out, winsetup::Desktop& desktop = winsetup::Desktop::Default());

}  // namespace vq::cli
