// TrayIcon: an icon in the desktop's notification area with a menu of text items. The menu is
// built by adding items once; afterwards an item can be retitled, shown, hidden, enabled,
// disabled, checked and unchecked. Clicks and the opening of the menu reach callbacks.
//
// Implementations: Shell_NotifyIcon with a popup menu on Windows; a StatusNotifierItem with a
// D-Bus menu (libayatana-appindicator3 on GTK 3) on Linux, where a build without that library
// answers Create with "not supported"; and MemoryTray (src/tray) for tests.
//
// Thread-safety: every method may be called from any thread, before or while Run runs. The
// callbacks run on the icon's own loop thread, one at a time, and must return quickly: they
// hand the work to other threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::platform {

// One icon image in the two forms the platforms take: a PNG (Linux) and a .ico holding several
// sizes (Windows). `name` tells images apart (for a file name, or for tests).
struct TrayImage {
  std::string name;
  std::string_view png;
  std::string_view ico;
};

class TrayIcon {
 public:
  using ItemID = int;  // from AddItem, counting from 0 in the order of adding
  enum class ItemKind { kNormal, kCheck };

  // The platform's notification-area icon; "not supported" where there is none.
  static Result<std::unique_ptr<TrayIcon>> Create();

  virtual ~TrayIcon() = default;

  virtual void SetIcon(const TrayImage& image) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // Appends an item, shown and enabled, to the menu.
  virtual ItemID AddItem(const std::string& title, const std::string& tooltip,
                         ItemKind kind = ItemKind::kNormal) = 0;
  virtual void AddSeparator() = 0;
  virtual void SetTitle(ItemID item, const std::string& title) = 0;
  virtual void SetVisible(ItemID item, bool visible) = 0;
  virtual void SetEnabled(ItemID item, bool enabled) = 0;
  virtual void SetChecked(ItemID item, bool checked) = 0;

  // Called with the item the user clicked.
  virtual void OnClick(std::function<void(ItemID)> fn) = 0;
  // Called each time the user opens the menu, before it shows.
  virtual void OnMenuOpen(std::function<void()> fn) = 0;

  // Shows the icon and runs its loop on the calling thread until Quit; `ready` runs once on the
  // loop's thread as soon as the icon exists. An error when the icon cannot be shown at all.
  virtual Error Run(std::function<void()> ready) = 0;
  // Ends Run; may be called from any thread, also before Run (which then returns at once).
  virtual void Quit() = 0;
};

// The click and menu-open callbacks of an icon, for its implementations: set and called from any
// thread, each call made without the lock held.
class TrayCallbacks {
 public:
  void SetClick(std::function<void(TrayIcon::ItemID)> fn);
  void SetOpen(std::function<void()> fn);
  void Clicked(TrayIcon::ItemID item);
  void Opened();

 private:
  std::mutex mu_;
  std::function<void(TrayIcon::ItemID)> click_;
  std::function<void()> open_;
};

// Whether the taskbar or panel is light, so that the dark variant of the icon would not show:
// on Windows the user's SystemUsesLightTheme; on Linux the desktop's colour-scheme preference
// where it can be read. Dark when unknown.
bool TaskbarIsLight();

}  // namespace vq::platform
