/*
 * Answers questions about the process and its surroundings: environment variables, working and
 * per-user folders, the executable, the host and process ids. Text crosses the Win32 boundary as
 * UTF-16, through Widen and Narrow. The per-user folders come from environment variables through
 * GetEnv, so changing a variable changes the answer at the next call.
 */
#include "platform/env.h"

#include <windows.h>

#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  std::wstring wname = Widen(name);
  // An empty value also answers 0; only the error code tells it from an unset variable.
  ::SetLastError(ERROR_SUCCESS);
  // With no buffer the call returns the size including the terminator, and the second call returns
  // the length without it. For "abc" that is 4, then 3, so the resize drops the extra character.
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set but empty
  }
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

// A null value deletes the variable, whereas an empty string would leave it set but empty.
void UnsetEnv(const std::string& name) { ::SetEnvironmentVariableW(Widen(name).c_str(), nullptr); }

Result<std::string> Getwd() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return WinError("getwd", "", ::GetLastError());
  std::wstring buf(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return WinError("getwd", "", ::GetLastError());
  buf.resize(n);
  return Narrow(buf);
}

Error Chdir(const std::string& path) {
  if (!::SetCurrentDirectoryW(Widen(path).c_str())) return WinError("chdir", path, ::GetLastError());
  return Error();
}

namespace {

// Treats an empty variable like an unset one, since an empty folder name would turn joined paths
// into relative ones.
Result<std::string> FolderFromEnv(const char* variable) {
  auto value = GetEnv(variable);
  if (!value || value->empty()) return Errorf("%{}% is not defined", variable);
  return *value;
}

}  // namespace

const char* const kHomeVariable = "USERPROFILE";

Result<std::string> HomeDir() { return FolderFromEnv(kHomeVariable); }

Result<std::string> UserDataDir() { return FolderFromEnv("LOCALAPPDATA"); }

Result<std::string> UserConfigDir() { return FolderFromEnv("APPDATA"); }

std::string TempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  // A result above MAX_PATH is the size needed, not a length written, so the buffer holds no
  // usable path then.
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring dir(buf, n);
  // "C:\" keeps its separator; any other folder loses it.
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return Narrow(dir);
}

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  // A truncated path fills the whole buffer and returns its size, so only n < size proves the path
  // fits. The buffer grows from 260 to 520, 1040 and so on.
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return WinError("GetModuleFileName", "", ::GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(buf.size() * 2);  // truncated
  }
}

std::string OsArch() {
#if defined(__x86_64__)
  return "windows-amd64";
#elif defined(__aarch64__)
  return "windows-arm64";
#else
  return "windows-unknown";
#endif
}

std::string HostName() {
  DWORD n = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
  // The sizing call is expected to fail; what matters is the size it leaves in n, terminator
  // included. The second call sets n to the length without it.
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &n)) return "";
  buf.resize(n);
  return Narrow(buf);
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, belongs to someone else
  DWORD code = 0;
  // Opening the process is not proof of life: its object outlasts it while someone holds a handle,
  // so the exit code decides.
  bool alive = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return alive;
}

}  // namespace vq::platform
