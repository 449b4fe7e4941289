// The console control handler runs on a thread the system starts for it; it sets a manual-reset
// event that waiters wait on, and tells the system the event was handled so the program goes on.
// Closing the console window or logging off still ends the program once the handler returns.
#include "platform/interrupt.h"

#include <windows.h>

#include <mutex>

#include "platform/win32/win32_error.h"

namespace vq::platform {

namespace {

HANDLE interrupted = nullptr;

// The second event is left to the next handler, the system's, which ends the program.
BOOL WINAPI onControl(DWORD) {
  if (WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0) return FALSE;
  SetEvent(interrupted);
  return TRUE;
}

}  // namespace

Error CatchInterrupts() {
  static std::once_flag once;
  static Error installed;
  std::call_once(once, [] {
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (interrupted == nullptr) {
      installed = WinError("CreateEvent", "interrupt", GetLastError());
    } else if (!SetConsoleCtrlHandler(onControl, TRUE)) {
      installed = WinError("SetConsoleCtrlHandler", "interrupt", GetLastError());
    }
  });
  return installed;
}

void WaitForInterrupt() {
  if (interrupted != nullptr) WaitForSingleObject(interrupted, INFINITE);
}

Error Interrupt(int) { return Error::New("interrupting another process: not supported on Windows"); }

}  // namespace vq::platform
