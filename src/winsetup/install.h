// Installing both programs for the current user without administrator rights, and undoing it:
// copy vq and the tray program into the per-user install folder, put that folder's vq on the
// user's PATH, register the tray program to start at login (and, on Linux, list it in the
// applications menu). What each step touches is the Desktop's (desktop.h). One install or
// uninstall runs at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "winsetup/desktop.h"

namespace vq::winsetup {

struct Options {
  bool NoAutostart = false;  // do not register autostart
};

// What an install or uninstall did, for the caller to print; filled as far as the work went, also
// when it failed.
struct InstallResult {
  std::string InstallDir;
  std::vector<std::string> Copied;  // file names, in order
  bool PathChanged = false;
  bool AutostartSet = false;
  std::vector<std::string> Notes;  // remarks for the user, in order
};

// Copies the programs found beside `running` (the running executable's path, links resolved)
// into the install folder, unless it runs from there already, then settles PATH, the menu entry
// and autostart. Steps already done stay done when a later one fails.
std::pair<InstallResult, Error> Install(const Options& opts, const std::string& running,
                                        Desktop& desktop = Desktop::Default(),
                                        platform::FileSystem& fs = platform::FileSystem::Default());

// Takes the install folder off PATH, removes autostart and the menu entry, then the install
// folder with everything in it (a note, not an error, when a running program holds it).
std::pair<InstallResult, Error> Uninstall(Desktop& desktop = Desktop::Default(),
                                          platform::FileSystem& fs = platform::FileSystem::Default());

// The tray's start-at-login toggle: registers the installed tray program, or removes it. A tray
// program that is not installed is refused with an error rather than registered to fail at
// every login.
Error SetLoginItem(bool enable, Desktop& desktop = Desktop::Default(),
                   platform::FileSystem& fs = platform::FileSystem::Default());

// The path of the running executable with links resolved (the unresolved path when resolving
// fails).
Result<std::string> RunningExecutable();

}  // namespace vq::winsetup
