#include "winsetup/desktop.h"

#include <functional>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/user_registry.h"
#include "winsetup/launch_entries.h"
#include "winsetup/path_entries.h"

namespace vq::winsetup {

namespace {

constexpr char kCli[] = "vq.exe";
constexpr char kTray[] = "Tomekeep.exe";
constexpr char kRunValue[] = "Tomekeep";

// Reads the user PATH, applies `edit` to its text and, when that changed it, writes it back with
// its type (REG_EXPAND_SZ keeps its %VARIABLE% references unexpanded) and tells the running
// programs.
Result<bool> editUserPath(const std::function<std::pair<std::string, bool>(const std::string&)>& edit) {
  VQ_ASSIGN_OR_RETURN(platform::UserPathValue value, platform::ReadUserPath());
  auto [text, changed] = edit(value.text);
  if (!changed) return false;
  value.text = std::move(text);
  VQ_TRY(platform::WriteUserPath(value));
  platform::BroadcastEnvironmentChange();
  return true;
}

class WindowsDesktop final : public Desktop {
 public:
  std::string CliFileName() const override { return kCli; }
  std::string TrayFileName() const override { return kTray; }

  std::string InstallDir() override {
    if (std::string local = platform::GetEnv("LOCALAPPDATA").value_or(""); !local.empty()) {
      return filepath::Join({local, "Programs", "Tomekeep"});
    }
    if (Result<std::string> home = platform::HomeDir(); home.ok()) {
      return filepath::Join({*home, "AppData", "Local", "Programs", "Tomekeep"});
    }
    return "Tomekeep";
  }

  bool SameFolder(const std::string& a, const std::string& b) override { return sameDir(a, b); }

  Error MakeInstallDir() override { return platform::FileSystem::Default().MkdirAll(InstallDir(), 0755); }

  bool OnPath(const std::string& dir) override {
    Result<platform::UserPathValue> value = platform::ReadUserPath();
    return value.ok() && HasPathEntry(value->text, dir);
  }

  Result<bool> AddToPath(const std::string& dir) override {
    return editUserPath([&](const std::string& raw) { return EnsurePathEntry(raw, dir); });
  }

  Result<bool> RemoveFromPath(const std::string& dir) override {
    return editUserPath([&](const std::string& raw) { return RemovePathEntry(raw, dir); });
  }

  std::optional<std::string> PathNote() override { return std::nullopt; }

  bool AutostartEnabled() override {
    Result<std::string> data = platform::ReadRunValue(kRunValue);
    return data.ok() && !data->empty();
  }

  Error SetAutostart(bool enable) override {
    if (!enable) return platform::DeleteRunValue(kRunValue);
    // Always the installed program, wherever the running one lies.
    return platform::WriteRunValue(kRunValue, runKeyCommand(filepath::Join(InstallDir(), kTray)));
  }

  // The Start menu is not filled: the tray starts at login and vq is on the PATH.
  Error SetMenuEntry(bool) override { return {}; }

  void RemoveMadeFolders() override {}
};

}  // namespace

Desktop& Desktop::Default() {
  static WindowsDesktop desktop;
  return desktop;
}

}  // namespace vq::winsetup
