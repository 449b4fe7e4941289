/*
 * Reads and writes two kinds of per-user setting under HKEY_CURRENT_USER: the Path value of the
 * Environment key, and named entries of the Run key, whose commands Windows starts at logon. The
 * functions that touch the registry open their own key and let its handle close on return, so no
 * state is kept between calls. Text is UTF-8 outside and UTF-16 in the registry. WriteUserPath
 * does not announce its change; BroadcastEnvironmentChange is a separate step, to be called after
 * the write.
 */
#include "platform/user_registry.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <type_traits>

#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

namespace {

constexpr wchar_t kEnvironmentKey[] = L"Environment";
constexpr wchar_t kPathValue[] = L"Path";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// HKEY is itself a pointer type, so a unique_ptr to what it points at can own the handle and close
// it on every return path.
struct KeyClose {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

Error regError(const char* what, LSTATUS status) {
  return Error::Wrap(WinReason(static_cast<uint32_t>(status)), what);
}

Result<Key> openEnvironment(REGSAM access) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, access, &key);
  if (status != ERROR_SUCCESS) return regError("cannot open HKCU\\Environment", status);
  return Key(key);
}

// RegCreateKeyExW opens the key when it exists and creates it otherwise, so a profile without a
// Run key is no error, even for a read.
Result<Key> createRunKey(REGSAM access) {
  HKEY key = nullptr;
  LSTATUS status =
      ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return regError("cannot open the Run key", status);
  return Key(key);
}

// A string value's data and type; nothing when the value does not exist.
struct StringValue {
  std::wstring data;
  DWORD type = REG_SZ;
};

Result<std::optional<StringValue>> readString(HKEY key, const wchar_t* name) {
  StringValue out;
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::optional<StringValue>();
  // The value may grow between the two calls: ask again while the buffer is too small.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    // The extra character gives an empty value a real buffer and makes up for the rounding down: 7
    // bytes give 7 / 2 + 1 = 4 characters, 8 bytes.
    out.data.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(out.data.size() * sizeof(wchar_t));
    status =
        ::RegQueryValueExW(key, name, nullptr, &out.type, reinterpret_cast<BYTE*>(out.data.data()), &got);
    if (status == ERROR_SUCCESS) {
      // The stored data may or may not include its terminator. "ab" stored with one gives 6 bytes,
      // so 3 characters, and the loop below trims them to 2.
      out.data.resize(got / sizeof(wchar_t));
      while (!out.data.empty() && out.data.back() == L'\0') out.data.pop_back();
      return std::optional<StringValue>(std::move(out));
    }
    // On ERROR_MORE_DATA this is the size now needed; after another error the loop ends.
    size = got;
  }
  // The value can also be deleted between the two calls.
  if (status == ERROR_FILE_NOT_FOUND) return std::optional<StringValue>();
  return WinReason(static_cast<uint32_t>(status));
}

// The byte count includes the terminator, as string values require: "ab" takes (2 + 1) * 2 = 6
// bytes.
LSTATUS writeString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& data) {
  return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

Result<UserPathValue> ReadUserPath() {
  VQ_ASSIGN_OR_RETURN(Key key, openEnvironment(KEY_READ));
  Result<std::optional<StringValue>> value = readString(key.get(), kPathValue);
  if (!value.ok()) return Error::Wrap(value.error(), "cannot read PATH");
  // A user without a Path value gets a default UserPathValue, not an error.
  if (!value->has_value()) return UserPathValue{};
  return UserPathValue{Narrow((*value)->data), (*value)->type == REG_EXPAND_SZ};
}

Error WriteUserPath(const UserPathValue& value) {
  VQ_ASSIGN_OR_RETURN(Key key, openEnvironment(KEY_READ | KEY_WRITE));
  // The type has to survive a read and write back: as REG_SZ, a reference such as %USERPROFILE%
  // would no longer be expanded.
  LSTATUS status =
      writeString(key.get(), kPathValue, value.expandable ? REG_EXPAND_SZ : REG_SZ, Widen(value.text));
  if (status != ERROR_SUCCESS) return regError("cannot write PATH", status);
  return {};
}

void BroadcastEnvironmentChange() {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

Result<std::string> ReadRunValue(const std::string& name) {
  VQ_ASSIGN_OR_RETURN(Key key, createRunKey(KEY_READ));
  std::wstring wname = Widen(name);
  Result<std::optional<StringValue>> value = readString(key.get(), wname.c_str());
  if (!value.ok()) return Error::Wrap(value.error(), "cannot read the autostart entry");
  // A missing entry and an empty one both come back as an empty string.
  return value->has_value() ? Narrow((*value)->data) : std::string();
}

Error WriteRunValue(const std::string& name, const std::string& data) {
  VQ_ASSIGN_OR_RETURN(Key key, createRunKey(KEY_READ | KEY_WRITE));
  std::wstring wname = Widen(name);
  LSTATUS status = writeString(key.get(), wname.c_str(), REG_SZ, Widen(data));
  if (status != ERROR_SUCCESS) return regError("cannot write the autostart entry", status);
  return {};
}

Error DeleteRunValue(const std::string& name) {
  VQ_ASSIGN_OR_RETURN(Key key, createRunKey(KEY_READ | KEY_WRITE));
  std::wstring wname = Widen(name);
  LSTATUS status = ::RegDeleteValueW(key.get(), wname.c_str());
  // An entry that is already gone counts as removed, so deleting twice succeeds.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return regError("cannot remove the autostart entry", status);
  }
  return {};
}

}  // namespace vq::platform
