// The console control handler runs on a thread the system starts for it; it sets a manual-reset
// event that waiters wait on, and tells the system the event was handled so the program goes on.
// Closing the console window, logging off and shutting down end the program as soon as the
// handler returns, whatever it answers: for those the handler does not return, so that the
// program finishes its work (a pass releasing the service's lock) and exits by itself, within the
// few seconds the system waits before it ends the program anyway.
#include "platform/interrupt.h"

#include <windows.h>

#include <mutex>

#include "platform/win32/win32_error.h"

namespace vq::platform {

namespace {

HANDLE interrupted = nullptr;

bool endsTheProgram(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// A second Ctrl+C is left to the next handler, the system's, which ends the program.
BOOL WINAPI onControl(DWORD event) {
  const bool again = WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0;
  SetEvent(interrupted);
  if (endsTheProgram(event)) Sleep(INFINITE);
  return again ? FALSE : TRUE;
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
