/*
 * Runs the install or uninstall of winsetup and turns its result into lines for the user. An error
 * from winsetup returns before anything is printed, so a report means that step succeeded.
 * Starting the tray program comes last, and its failure is told as text rather than returned.
 */
#include "cli/install_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "winsetup/install.h"

namespace vq::cli {

Error RunAppInstall(Autostart autostart, std::ostream& out, winsetup::Desktop& desktop) {
  VQ_ASSIGN_OR_RETURN(std::string running, winsetup::RunningExecutable());
  auto [res, err] = winsetup::Install({.NoAutostart = autostart == Autostart::kSkip}, running, desktop);
  VQ_TRY(err);

  fmt::print(out, "Installed to {}\n", res.InstallDir);
  for (const std::string& name : res.Copied) fmt::print(out, "  {}\n", name);
  out << (res.PathChanged ? "  Added to your PATH — open a new terminal for `vq` to resolve\n"
                          : "  Already on your PATH\n");
  if (res.AutostartSet) out << "  Tomekeep will start at login\n";
  for (const std::string& note : res.Notes) fmt::print(out, "  ! {}\n", note);

  const std::string tray = filepath::Join(res.InstallDir, desktop.TrayFileName());
  // An install folder without the tray program still counts as a success; the report ends here.
  if (!platform::Exists(platform::FileSystem::Default(), tray)) return {};
  platform::ProcessSpec spec;
  spec.argv = {tray};
  // The install is done by now, so a failed start must not fail the command; the user gets the
  // quoted path instead.
  if (Error started = platform::StartDetached(spec); !started.ok()) {
    fmt::print(out, "\nStart it yourself with: {}\n", Quote(tray));
  } else {
    out << "\nTomekeep is running — look for it in the notification area.\n";
  }
  return {};
}

Error RunAppUninstall(std::ostream& out, winsetup::Desktop& desktop) {
  auto [res, err] = winsetup::Uninstall(desktop);
  VQ_TRY(err);
  out << "Tomekeep removed from login items.\n";
  if (res.PathChanged) out << "Removed from your PATH.\n";
  for (const std::string& note : res.Notes) fmt::print(out, "! {}\n", note);
  return {};
}

}  // namespace vq::cli
