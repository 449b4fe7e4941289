// Facts about the process and the user that differ between operating systems: environment
// variables, the working directory, the home and per-user folders, the executable's path, the
// host name and process ids. Thread-safe (the environment is read, never written, except by
// SetEnv, which tests use before starting threads).
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace vq::platform {

// The value of an environment variable, or nothing when unset.
std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

Result<std::string> Getwd();
Error Chdir(const std::string& path);

// The environment variable that names the user's home folder: "HOME" on POSIX, "USERPROFILE"
// on Windows. Tests set it to give the program a home of their own.
extern const char* const kHomeVariable;

// The user's home folder, from kHomeVariable. An error when unknown.
Result<std::string> HomeDir();

// Per-user data folder: XDG_DATA_HOME or ~/.local/share; LOCALAPPDATA on Windows.
Result<std::string> UserDataDir();

// Per-user configuration folder: XDG_CONFIG_HOME or ~/.config; APPDATA on Windows.
Result<std::string> UserConfigDir();

// The folder for temporary files: TMPDIR or /tmp on POSIX; GetTempPath's answer (TMP, TEMP or
// the profile's Temp folder) on Windows, without a trailing separator.
std::string TempDir();

// Absolute path of the running executable.
Result<std::string> ExecutablePath();

// The system and processor this program was built for, as release manifests name them:
// "windows-amd64", "linux-amd64", "linux-arm64".
std::string OsArch();

std::string HostName();
int ProcessId();
bool ProcessAlive(int pid);

}  // namespace vq::platform
