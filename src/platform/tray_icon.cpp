/*
 * Keeps an icon's two callbacks under one mutex, so they can be replaced while events arrive.
 */
#include "platform/tray_icon.h"

namespace vq::platform {

void TrayCallbacks::SetClick(std::function<void(TrayIcon::ItemID)> fn) {
  std::lock_guard lock(mu_);
  click_ = std::move(fn);
}

void TrayCallbacks::SetOpen(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  open_ = std::move(fn);
}

void TrayCallbacks::Clicked(TrayIcon::ItemID item) {
  std::function<void(TrayIcon::ItemID)> fn;
  {
    std::lock_guard lock(mu_);
    // Copied so that the call runs unlocked: a callback may then set callbacks itself without
    // deadlocking on mu_.
    fn = click_;
  }
  if (fn) fn(item);
}

void TrayCallbacks::Opened() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    fn = open_;
  }
  if (fn) fn();
}

}  // namespace vq::platform
