#include "platform/console.h"

#include <windows.h>

namespace vq::platform {

bool StartedFromDesktopShell() {
  // A console opened for us alone (Explorer gives a console program a fresh one) lists just us.
  DWORD ids[2];
  return ::GetConsoleProcessList(ids, 2) == 1;
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

bool IsTerminal(StdStream stream) {
  DWORD which = STD_INPUT_HANDLE;
  if (stream == StdStream::kOut) which = STD_OUTPUT_HANDLE;
  if (stream == StdStream::kErr) which = STD_ERROR_HANDLE;
  HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace vq::platform
