// Execute: the entry of vq. Builds the command tree and runs the command line on it. Called once
// from main.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmdline/command.h"

namespace vq::cli {

// Whether an executable path lies inside a macOS application bundle.
bool isAppBundlePath(std::string_view executable_path);
// isAppBundlePath of this program's path; false when the path is unknown.
bool isLaunchedFromAppBundle();

// What Execute learns about how the program was started.
struct Launch {
  bool from_app_bundle = false;     // started as the program of an application bundle
  bool from_desktop_shell = false;  // double-clicked rather than run from a console
  std::function<void()> pause;      // the wait before a double-clicked program ends
};

inline constexpr std::string_view kDesktopShellMessage =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

// Runs `args` (the words after the program name) on `root`. A program started from an
// application bundle with no words starts the tray app ("app"); one double-clicked prints a
// message, pauses and fails. The returned error has already been reported.
Error ExecuteWith(cmdline::Command& root, std::vector<std::string> args, const Launch& launch);

// ExecuteWith on the tree of vq, with what the platform says about the start.
Error Execute(std::vector<std::string> args);

}  // namespace vq::cli
