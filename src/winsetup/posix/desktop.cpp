/*
 * Sets up the program for one Linux user: a link that puts vq on the search path, an autostart
 * entry, a menu entry with its icon, and the folders these need. Paths are worked out from the
 * environment on each call, and nothing is cached. Folders are created through made(), which
 * records them, so RemoveMadeFolders belongs at the end of an uninstall, after the files in them
 * are gone. Switching something off that is already off is not an error.
 */
#include "winsetup/desktop.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/path.h"
#include "winsetup/app_icon_files.h"
#include "winsetup/launch_entries.h"
#include "winsetup/made_folders.h"

namespace vq::winsetup {

namespace {

// Names both the program in the install folder and the link in ~/.local/bin; OnPath and AddToPath
// build the link's target from it.
constexpr char kCli[] = "vq";
constexpr char kTray[] = "tomekeep";
constexpr char kIcon[] = "tomekeep.svg";
constexpr char kEntry[] = "tomekeep.desktop";

// The XDG data folder ($XDG_DATA_HOME or ~/.local/share); a relative "." when there is no home,
// so that nothing lands in a folder nobody chose.
std::string dataHome() { return platform::UserDataDir().value_or("."); }
std::string configHome() { return platform::UserConfigDir().value_or("."); }

class PosixDesktop final : public Desktop {
 public:
  PosixDesktop() : fs_(platform::FileSystem::Default()) {}

  std::string CliFileName() const override { return kCli; }
  std::string TrayFileName() const override { return kTray; }

  std::string InstallDir() override { return filepath::Join({dataHome(), "tomekeep", "bin"}); }

  // Compares cleaned text, so a trailing slash makes no difference but letter case does.
  bool SameFolder(const std::string& a, const std::string& b) override {
    return filepath::Clean(a) == filepath::Clean(b);
  }

  Error MakeInstallDir() override { return made().MakeAll(InstallDir(), 0755); }

  // Asks whether our link exists, not whether PATH lists its folder; PathNote covers that. The
  // target has to match exactly, so a missing link, a regular file or a link to another folder all
  // give false. AddToPath and RemoveFromPath rely on this to tell our link from the user's.
  bool OnPath(const std::string& dir) override {
    Result<std::string> link = linkPath();
    if (!link.ok()) return false;
    Result<std::string> target = platform::ReadLink(*link);
    return target.ok() && *target == filepath::Join(dir, kCli);
  }

  // Returns true when the link was made and false when it was already there.
  Result<bool> AddToPath(const std::string& dir) override {
    if (OnPath(dir)) return false;
    VQ_ASSIGN_OR_RETURN(std::string link, linkPath());
    // Someone else's vq (a link of their own, or a program) is never replaced.
    if (fs_.Lstat(link).ok()) {
      return Errorf(
          "cannot link {}: it already exists and is not Tomekeep's link — remove it, or put {} on your "
          "PATH yourself",
          link, dir);
    }
    VQ_TRY(made().MakeAll(filepath::Dir(link), 0755));
    VQ_TRY(platform::Symlink(filepath::Join(dir, kCli), link));
    return true;
  }

  // The OnPath check comes first so that a vq belonging to someone else is left alone. The folder
  // around the link stays until RemoveMadeFolders.
  Result<bool> RemoveFromPath(const std::string& dir) override {
    if (!OnPath(dir)) return false;
    VQ_ASSIGN_OR_RETURN(std::string link, linkPath());
    VQ_TRY(fs_.Remove(link));
    return true;
  }

  std::optional<std::string> PathNote() override {
    Result<std::string> link = linkPath();
    if (!link.ok()) return std::nullopt;
    const std::string bin = filepath::Dir(*link);
    const std::string search_path = platform::GetEnv("PATH").value_or("");
    for (std::string_view entry : Split(search_path, ':')) {
      // An empty piece of PATH means the current folder, so it is not compared.
      if (!entry.empty() && filepath::Clean(entry) == bin) return std::nullopt;
    }
    return fmt::format(
        "{} is not on your PATH here — most systems add it at your next login; otherwise add it to PATH in "
        "your "
        "shell's profile",
        bin);
  }

  // An empty file counts as switched off; the content is not looked at beyond that.
  bool AutostartEnabled() override {
    Result<std::string> text = fs_.ReadFile(autostartFile());
    return text.ok() && !text->empty();
  }

  Error SetAutostart(bool enable) override {
    const std::string file = autostartFile();
    if (!enable) {
      Error err = fs_.Remove(file);
      if (!err.ok() && !err.Is(ErrNotExist())) return Error::Wrap(err, "cannot remove the autostart entry");
      return {};
    }
    Error err = made().MakeAll(filepath::Dir(file), 0755);
    // Each step runs only if the one before it succeeded, so the first error is the one that gets
    // wrapped below.
    if (err.ok()) err = fs_.WriteFile(file, entryText(DesktopEntryKind::kAutostart), 0644);
    if (!err.ok()) return Error::Wrap(err, "cannot write the autostart entry");
    return {};
  }

  Error SetMenuEntry(bool enable) override {
    const std::string entry = menuFile();
    const std::string icon = iconFile();
    if (!enable) {
      // The entry goes before the icon: if removing it fails, the icon it names is still there.
      for (const std::string& file : {entry, icon}) {
        Error err = fs_.Remove(file);
        if (!err.ok() && !err.Is(ErrNotExist())) return Error::Wrap(err, "cannot remove the menu entry");
      }
      return {};
    }
    Error err = made().MakeAll(filepath::Dir(icon), 0755);
    // Takes the first embedded file as the SVG, so the order of that list matters here. The icon
    // is written before the entry that refers to it.
    if (err.ok()) err = fs_.WriteFile(icon, EmbeddedAppIconFiles()[0].bytes, 0644);
    if (err.ok()) err = made().MakeAll(filepath::Dir(entry), 0755);
    if (err.ok()) err = fs_.WriteFile(entry, entryText(DesktopEntryKind::kMenu), 0644);
    if (!err.ok()) return Error::Wrap(err, "cannot write the menu entry");
    return {};
  }

  // Uses up the record: a folder that still holds something now stays and is no longer listed for
  // a later call.
  void RemoveMadeFolders() override { made().RemoveEmpty(); }

 private:
  // The link that puts vq on the search path: ~/.local/bin/vq (no variable moves that folder).
  Result<std::string> linkPath() {
    VQ_ASSIGN_OR_RETURN(std::string home, platform::HomeDir());
    return filepath::Join({home, ".local", "bin", kCli});
  }
  std::string autostartFile() { return filepath::Join({configHome(), "autostart", kEntry}); }
  std::string menuFile() { return filepath::Join({dataHome(), "applications", kEntry}); }
  std::string iconFile() { return filepath::Join({dataHome(), "tomekeep", kIcon}); }
  // The paths are written out in full, so an entry already on disk does not follow a later change
  // of the data folder.
  std::string entryText(DesktopEntryKind kind) {
    return desktopEntry(kind, filepath::Join(InstallDir(), kTray), iconFile());
  }
  // A new object for each call is enough, because the list lives in the record file. That file
  // sits in the data folder, so the folders made for it are recorded too.
  MadeFolders made() { return MadeFolders(fs_, filepath::Join({dataHome(), "tomekeep", "made-folders"})); }

  platform::FileSystem& fs_;
};

}  // namespace

// Created on first use and shared by all callers. It holds no paths, so a change of environment
// takes effect at the next call.
Desktop& Desktop::Default() {
  static PosixDesktop desktop;
  return desktop;
}

}  // namespace vq::winsetup
