// Opening a URL or a folder with the user's default handler: on POSIX the commands named by
// $BROWSER (xdg style) when it is set, else xdg-open; on Windows ShellExecuteW. The handler is
// started and not waited for; success means that it started. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vq::platform {

// Starts the default handler for `target` (a URL or a folder path). An error when no handler
// could be started.
Error OpenURL(const std::string& target);

// The commands a $BROWSER value names, in order, each as its argument list: the value is a
// colon-separated list of commands, each split into words at white space (single and double
// quotes group words). In a command that contains "%s", every "%s" becomes `target` and "%%"
// becomes "%"; otherwise `target` is appended as the last argument. Empty commands are skipped.
// `target` always stays one argument, whatever it contains: no shell ever sees it.
std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, std::string_view target);

}  // namespace vq::platform
