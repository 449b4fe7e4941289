/*
 * Turns a Win32 error code into an Error that carries the system's reason and, for some codes,
 * matches a general kind such as ErrNotExist. The public functions differ in the text they put
 * before the reason; Reason fetches and trims the wording, and FromCode attaches the kind.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace vq::platform {

namespace {

Error FromCode(std::string message, uint32_t code) {
  Error e = Error::New(std::move(message));
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return e.Matching(ErrNotExist());
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    // A folder that still has entries matches ErrExist too, so a caller who needs to tell the two
    // apart cannot do it by kind.
    case ERROR_DIR_NOT_EMPTY:
      return e.Matching(ErrExist());
    case ERROR_ACCESS_DENIED:
    // Another process holding the file open is reported as the same kind as missing rights.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return e.Matching(ErrPermission());
    default:
      return e;
  }
}

// The system's text for `code`, shaped to sit inside a longer message: first letter lower-case,
// no final period or line break.
std::string Reason(uint32_t code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address in buf, hence the cast of &buf
  // and the LocalFree below. IGNORE_INSERTS leaves placeholders like %1 alone, since no arguments
  // are passed.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // Where the English text is not available, language 0 lets the system choose one.
  if (n == 0) {
    n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string reason;
  if (n != 0 && buf != nullptr) reason = Narrow(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  // "Access is denied." with its line break ends up as "access is denied".
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "windows error " + std::to_string(code);
  if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace

Error WinError(std::string_view op, std::string_view path, uint32_t code) {
  return FromCode(std::string(op) + " " + std::string(path) + ": " + Reason(code), code);
}

Error WinReason(uint32_t code) { return FromCode(Reason(code), code); }

Error WinError2(std::string_view op, std::string_view from, std::string_view to, uint32_t code) {
  return FromCode(std::string(op) + " " + std::string(from) + " " + std::string(to) + ": " + Reason(code),
                  code);
}

}  // namespace vq::platform
