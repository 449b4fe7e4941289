#include "platform/open_url.h"

#include <windows.h>
// shellapi.h needs the definitions of windows.h.
#include <shellapi.h>

#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

Error OpenURL(const std::string& target) {
  const std::wstring wide = Widen(target);
  auto code = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success; the others are legacy codes, so ask GetLastError for the reason.
  if (code > 32) return Error();
  return WinError("open", target, ::GetLastError());
}

}  // namespace vq::platform
