/*
 * Runs install, uninstall and the start-at-login switch as fixed sequences of steps, leaving
 * system-specific work to Desktop and file work to the file system passed in. Install copies the
 * programs, then settles PATH, the menu entry and autostart; Uninstall removes those registrations
 * before it deletes the folder. A step that fails with an error ends the sequence at once, and the
 * result returned with it holds what was done until then. Conditions the user can live with become
 * notes instead.
 */
#include "winsetup/install.h"

#include <fmt/format.h>

#include "platform/env.h"
#include "platform/path.h"
#include "winsetup/swap_file.h"

namespace vq::winsetup {

Result<std::string> RunningExecutable() {
  // The platform answers with links already resolved (/proc/self/exe; the module's own path).
  return platform::ExecutablePath();
}

std::pair<InstallResult, Error> Install(const Options& opts, const std::string& running, Desktop& desktop,
                                        platform::FileSystem& fs) {
  InstallResult res;
  res.InstallDir = desktop.InstallDir();
  const std::string& dir = res.InstallDir;
  const std::string source = filepath::Dir(running);

  // When the program already runs from the install folder, copying would replace each file with
  // itself, so only the later steps run.
  if (!desktop.SameFolder(source, dir)) {
    if (Error err = desktop.MakeInstallDir(); !err.ok()) {
      return {res, Error::Wrap(err, fmt::format("cannot create {}", dir))};
    }
    for (const std::string& name : {desktop.CliFileName(), desktop.TrayFileName()}) {
      const std::string src = filepath::Join(source, name);
      // A missing program is a note, not an error, so vq can be installed without the tray
      // program.
      if (!platform::Exists(fs, src)) {
        res.Notes.push_back(fmt::format("{} not found next to the running binary; not installed", name));
        continue;
      }
      const std::string dst = filepath::Join(dir, name);
      const SwapWording wording{"cannot replace " + dst, "cannot install " + dst, "cannot install " + dst};
      // Returning here keeps PATH untouched after a failed copy; a program copied earlier in the
      // loop stays.
      if (Error err = swapInFile(fs, src, dst, wording); !err.ok()) return {res, err};
      res.Copied.push_back(name);
    }
  }

  Result<bool> changed = desktop.AddToPath(dir);
  if (!changed.ok()) return {res, changed.error()};
  res.PathChanged = *changed;
  if (std::optional<std::string> note = desktop.PathNote()) res.Notes.push_back(*note);

  // Looks in the install folder, not at what was copied now, so a tray program from an earlier
  // install still gets its menu entry and autostart.
  const bool tray_installed = platform::Exists(fs, filepath::Join(dir, desktop.TrayFileName()));
  if (tray_installed) {
    if (Error err = desktop.SetMenuEntry(true); !err.ok()) return {res, err};
  }
  // NoAutostart only skips the registration; one made earlier is left in place.
  if (!opts.NoAutostart) {
    if (!tray_installed) {
      res.Notes.push_back(fmt::format("{} is not installed, so nothing was registered to start at login",
                                      desktop.TrayFileName()));
    } else {
      if (Error err = desktop.SetAutostart(true); !err.ok()) return {res, err};
      res.AutostartSet = true;
    }
  }
  return {res, Error()};
}

Error SetLoginItem(bool enable, Desktop& desktop, platform::FileSystem& fs) {
  // Only enabling needs the program. Disabling must also work once it is gone, or a stale entry
  // could not be removed.
  if (enable && !platform::Exists(fs, filepath::Join(desktop.InstallDir(), desktop.TrayFileName()))) {
    return Errorf("{} is not installed in {} — run `vq app install` first", desktop.TrayFileName(),
                  desktop.InstallDir());
  }
  return desktop.SetAutostart(enable);
}

std::pair<InstallResult, Error> Uninstall(Desktop& desktop, platform::FileSystem& fs) {
  InstallResult res;
  res.InstallDir = desktop.InstallDir();
  // PATH, autostart and menu come before the folder, so an error in any of them returns while the
  // programs are still there.
  Result<bool> changed = desktop.RemoveFromPath(res.InstallDir);
  if (!changed.ok()) return {res, changed.error()};
  res.PathChanged = *changed;
  if (Error err = desktop.SetAutostart(false); !err.ok()) return {res, err};
  if (Error err = desktop.SetMenuEntry(false); !err.ok()) return {res, err};
  // A folder that is already gone is skipped, so uninstalling twice succeeds.
  if (platform::Exists(fs, res.InstallDir)) {
    // Windows does not delete the file of a running program, so this failure becomes a note and
    // the uninstall goes on.
    if (Error err = fs.RemoveAll(res.InstallDir); !err.ok()) {
      res.Notes.push_back(
          fmt::format("could not remove {} ({}) — quit Tomekeep from the tray and delete it by hand",
                      res.InstallDir, err.message()));
    }
  }
  // Must follow the removals above, because it takes only folders that are empty by now.
  desktop.RemoveMadeFolders();
  return {res, Error()};
}

}  // namespace vq::winsetup
