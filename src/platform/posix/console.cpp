/*
 * Answers the console questions for POSIX, where only the terminal check needs a system call.
 */
#include "platform/console.h"

#include <unistd.h>

namespace vq::platform {

bool StartedFromDesktopShell() { return false; }

void UseUtf8Console() {}

bool IsTerminal(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return ::isatty(STDIN_FILENO) == 1;
    case StdStream::kOut:
      return ::isatty(STDOUT_FILENO) == 1;
    case StdStream::kErr:
      return ::isatty(STDERR_FILENO) == 1;
  }
  // Reached only when stream matches none of the cases.
  return false;
}

}  // namespace vq::platform
