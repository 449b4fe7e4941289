/*
 * Converts by calling the system twice, first for the length and then to fill a string of that
 * size, and chooses the form in which a path reaches the file API. Empty input returns early
 * because the system functions reject a zero length.
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include "platform/winpath.h"

namespace vq::platform {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view s) {
  if (s.empty()) return std::string();
  int n =
      ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring SysPath(const std::string& path) {
  // Below this length the classic API takes any path (248 leaves room for an 8.3 file name).
  constexpr std::size_t kShortLimit = 248;
  // The size is in UTF-8 bytes, which is never less than the UTF-16 length, so the prefix may come
  // early but not late.
  if (path.size() < kShortLimit || !winpath::IsAbs(path) || path.starts_with(R"(\\?\)") ||
      path.starts_with(R"(\\.\)")) {
    return Widen(path);
  }
  std::string clean = winpath::Clean(path);
  // \\host\share\f becomes \\?\UNC\host\share\f, and C:\f becomes \\?\C:\f.
  if (clean.starts_with(R"(\\)")) return Widen(R"(\\?\UNC\)" + clean.substr(2));
  return Widen(R"(\\?\)" + clean);
}

}  // namespace vq::platform
