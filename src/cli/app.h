// The `vq app` commands: RunApp, the tray app that is the whole of the Tomekeep program and of
// `vq app`, and the handlers that keep the registry of projects the tray syncs.
#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "tray/tray.h"

namespace vq::cli {

enum class SyncAtStart { kYes, kNo };

// Loads the credentials and runs the tray until it quits; the engines' notices go to `out`.
// When another tray runs, prints "Tomekeep is already running." to `err` and returns at once,
// with no error. An error only when the notification-area icon cannot be shown. Called from the
// main thread.
Error RunApp(SyncAtStart sync, std::ostream& out = std::cout, std::ostream& err = std::cerr);

// The path of the running program, links resolved; "vq" when it cannot be told.
std::string currentBinary();

// The tray's view of the desktop installation for `binary` (winsetup/desktop.h): whether its
// folder's vq is on the user's PATH and putting it there, and start at login.
void platformIntegration(const std::string& binary, tray::Config& cfg);

// `vq app add [path]`, `vq app remove [path]` (path: the working directory when nothing), and
// `vq app list`.
Error RunAppAdd(const std::optional<std::string>& path, std::ostream& out);
Error RunAppRemove(const std::optional<std::string>& path, std::ostream& out);
Error RunAppList(std::ostream& out);

}  // namespace vq::cli
