/*
 * Turns the way the program was started into what it runs. Execute collects the platform's facts
 * in a Launch and ExecuteWith acts on them, so a test can pass a Launch of its own.
 */
#include "cli/execute.h"

#include <chrono>
#include <thread>

#include "cli/root.h"
#include "platform/console.h"
#include "platform/env.h"

namespace vq::cli {

using cmdline::Command;

bool isAppBundlePath(std::string_view executable_path) {
  return executable_path.find(".app/Contents/MacOS/") != std::string_view::npos;
}

bool isLaunchedFromAppBundle() {
  auto path = platform::ExecutablePath();
  return path.ok() && isAppBundlePath(*path);
}

Error ExecuteWith(Command& root, std::vector<std::string> args, const Launch& launch) {
  // Only an empty command line is replaced: with {"--version"} a bundled program still prints its
  // version.
  if (launch.from_app_bundle && args.empty()) args = {"app"};
  if (launch.from_desktop_shell) {
    // The console window closes with the program, so leave the message up for a while.
    root.Err() << kDesktopShellMessage;
    // Calling an empty std::function throws, so a Launch without a pause skips the wait.
    if (launch.pause) launch.pause();
    return Error::New("started from the desktop shell");
  }
  return root.ExecuteArgs(args);
}

Error Execute(std::vector<std::string> args) {
  platform::UseUtf8Console();
  std::unique_ptr<Command> root = NewRootCommand();
  Launch launch;
  launch.from_app_bundle = isLaunchedFromAppBundle();
  launch.from_desktop_shell = platform::StartedFromDesktopShell();
  launch.pause = [] { std::this_thread::sleep_for(std::chrono::seconds(5)); };
  return ExecuteWith(*root, std::move(args), launch);
}

}  // namespace vq::cli
