#include "platform/tray_icon.h"

namespace vq::platform {

Result<std::unique_ptr<TrayIcon>> TrayIcon::Create() {
  return Error::New("notification-area icon: not built yet on Windows");
}

bool TaskbarIsLight() { return false; }

}  // namespace vq::platform
