// Desktop: what a per-user install changes on the system it runs on, with one implementation per
// system in posix/ and win32/ over the platform layer.
//   Windows: the install folder %LOCALAPPDATA%\Programs\Tomekeep, the user PATH value in
//     HKCU\Environment (edited as text, broadcast to running programs), the Run-key value
//     "Tomekeep".
//   Linux: the install folder $XDG_DATA_HOME/tomekeep/bin, a link ~/.local/bin/vq to the
//     installed vq (the folder every login adds to PATH where it exists), the XDG autostart file
//     ~/.config/autostart/tomekeep.desktop and the applications-menu entry with its icon; the
//     folders it had to make for them are recorded so that uninstall removes exactly those.
// Thread-safe as the file system and the registry are; one install or uninstall at a time.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace vq::winsetup {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The desktop of this system and user.
  static Desktop& Default();

  // The program files' names: vq.exe and Tomekeep.exe; vq and tomekeep.
  virtual std::string CliFileName() const = 0;
  virtual std::string TrayFileName() const = 0;

  virtual std::string InstallDir() = 0;
  // Whether two paths name the same folder as this system compares them.
  virtual bool SameFolder(const std::string& a, const std::string& b) = 0;
  // Creates the install folder and its missing parents.
  virtual Error MakeInstallDir() = 0;

  // Whether `dir`'s vq is found through the user's PATH (false when that cannot be read).
  virtual bool OnPath(const std::string& dir) = 0;
  // Puts `dir`'s vq on the user's PATH; whether anything changed.
  virtual Result<bool> AddToPath(const std::string& dir) = 0;
  // Takes `dir`'s vq off the user's PATH, leaving everything else as it was; whether anything
  // changed.
  virtual Result<bool> RemoveFromPath(const std::string& dir) = 0;
  // A remark for the user after AddToPath, when a new terminal still will not find vq.
  virtual std::optional<std::string> PathNote() = 0;

  // Whether the tray program is registered to start at login.
  virtual bool AutostartEnabled() = 0;
  // Registers (or removes) the installed tray program to start at login.
  virtual Error SetAutostart(bool enable) = 0;

  // Lists (or unlists) the installed tray program in the applications menu, where the system
  // has one to fill (Linux); elsewhere nothing happens.
  virtual Error SetMenuEntry(bool enable) = 0;

  // After uninstall: removes the folders the install made that are empty now.
  virtual void RemoveMadeFolders() = 0;
};

}  // namespace vq::winsetup
