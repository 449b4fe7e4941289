// The per-user settings Windows keeps in its registry under HKEY_CURRENT_USER that a per-user
// install touches: the user's PATH (Environment, value "Path") and the programs started at login
// (Software\Microsoft\Windows\CurrentVersion\Run). Other systems keep no such registry: there
// every call answers "not supported". Thread-safe (the registry serialises its own access).
#pragma once

#include <string>

#include "base/result.h"

namespace vq::platform {

// The user PATH as stored: its text, unexpanded, and whether it is REG_EXPAND_SZ (else REG_SZ).
struct UserPathValue {
  std::string text;
  bool expandable = true;
};

// A missing value is empty text of type REG_EXPAND_SZ. Errors: "cannot open HKCU\Environment:
// ..." and "cannot read PATH: ...".
Result<UserPathValue> ReadUserPath();

// Writes the value back with its type. Errors: "cannot open HKCU\Environment: ..." and "cannot
// write PATH: ...".
Error WriteUserPath(const UserPathValue& value);

// Tells the running programs that the environment changed (WM_SETTINGCHANGE "Environment", with
// a 5-second time-out per window), so those started afterwards see the new PATH. The outcome is
// not reported.
void BroadcastEnvironmentChange();

// The data of the Run value `name`, "" when it does not exist. Error: "cannot open the Run key:
// ...".
Result<std::string> ReadRunValue(const std::string& name);

// Writes `data` as the REG_SZ Run value `name`. Errors: "cannot open the Run key: ..." and
// "cannot write the autostart entry: ...".
Error WriteRunValue(const std::string& name, const std::string& data);

// Deletes the Run value `name`; one that does not exist is no error. Errors: "cannot open the Run
// key: ..." and "cannot remove the autostart entry: ...".
Error DeleteRunValue(const std::string& name);

}  // namespace vq::platform
