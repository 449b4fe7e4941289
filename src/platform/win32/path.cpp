/*
 * Answers path questions by Windows rules, mostly by forwarding to winpath. Abs alone asks the
 * system, since its answer can depend on the process's working directories, and Rel passes its
 * result to relpath::OrError together with both inputs.
 */
#include "platform/path.h"

#include <windows.h>

#include "platform/relpath.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"
#include "platform/winpath.h"

namespace vq::filepath {

const char kSeparator = winpath::kSeparator;

std::string Clean(std::string_view path) { return winpath::Clean(path); }

std::string Join(std::initializer_list<std::string_view> elems) { return winpath::Join(elems); }

bool IsAbs(std::string_view path) { return winpath::IsAbs(path); }

// The system resolves what a plain join cannot: "\\p" takes the working directory's drive, and
// "D:p" the working directory of drive D.
Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  // An empty name would make GetFullPathNameW fail instead of meaning the working directory.
  if (path.empty()) path = ".";
  std::wstring wide = platform::Widen(path);
  // This first call, with no buffer, returns the size needed including the terminating null; the
  // second returns the length without it, so the resize below drops the null.
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return platform::WinError("abs", std::string(path), ::GetLastError());
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0) return platform::WinError("abs", std::string(path), ::GetLastError());
  full.resize(n);
  return Clean(platform::Narrow(full));
}

std::string Dir(std::string_view path) { return winpath::Dir(path); }

std::string Base(std::string_view path) { return winpath::Base(path); }

bool IsLocal(std::string_view path) { return winpath::IsLocal(path); }

Result<std::string> Rel(std::string_view base, std::string_view target) {
  return relpath::OrError(winpath::Rel(base, target), base, target);
}

}  // namespace vq::filepath
