// The notification-area icon on Linux: without libayatana-appindicator3 at build time there is
// none, and Create says so.
#include "platform/tray_icon.h"

#include "platform/process.h"

namespace vq::platform {

#ifndef VQ_HAVE_APPINDICATOR
Result<std::unique_ptr<TrayIcon>> TrayIcon::Create() {
  return Error::New("notification-area icon: not supported by this build (no libayatana-appindicator3)");
}
#endif

bool TaskbarIsLight() {
  // GNOME's and the desktop portal's preference: only an explicit light preference counts.
  ProcessSpec spec;
  spec.argv = {"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"};
  spec.stdin_mode = Stdio::kNull;
  Result<ProcessResult> r = RunProcess(spec, {}, std::chrono::seconds(2));
  return r.ok() && r->exit_code == 0 && r->out.find("prefer-light") != std::string::npos;
}

}  // namespace vq::platform
