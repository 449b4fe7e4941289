// MemoryTray: a notification-area icon that lives only in memory, for tests and benchmarks of
// the tray. It records the icon, the tooltip and every item with its state, renders the menu as
// a user would see it, and lets the caller click items and open the menu; the callbacks then run
// on the caller's thread, as the real icons run them on their loop.
//
// Thread-safety: every method may be called from any thread; one mutex guards the record and is
// not held while a callback runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray_icon.h"

namespace vq::tray {

struct MemoryItem {
  bool separator = false;
  std::string title;
  std::string tooltip;
  platform::TrayIcon::ItemKind kind = platform::TrayIcon::ItemKind::kNormal;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
};

// A menu as shown: one line per visible entry, "---" for a separator, a disabled item's title
// followed by " (disabled)", a checked one's by " [x]".
std::string RenderMenu(const std::vector<MemoryItem>& items);

class MemoryTray final : public platform::TrayIcon {
 public:
  void SetIcon(const platform::TrayImage& image) override;
  void SetTooltip(const std::string& text) override;
  ItemID AddItem(const std::string& title, const std::string& tooltip, ItemKind kind) override;
  void AddSeparator() override;
  void SetTitle(ItemID item, const std::string& title) override;
  void SetVisible(ItemID item, bool visible) override;
  void SetEnabled(ItemID item, bool enabled) override;
  void SetChecked(ItemID item, bool checked) override;
  void OnClick(std::function<void(ItemID)> fn) override;
  void OnMenuOpen(std::function<void()> fn) override;
  // Runs `ready` on the calling thread, then waits for Quit.
  Error Run(std::function<void()> ready) override;
  void Quit() override;

  // Every item, separators included, in menu order (ids are positions among the items, not
  // counting separators).
  std::vector<MemoryItem> Items();
  // One item by its id; a default item for an unknown id.
  MemoryItem Item(ItemID id);
  // RenderMenu of the items.
  std::string Render();
  // The id of the first visible item with this title; -1 when there is none.
  ItemID Find(const std::string& title);
  // Clicks an item; a click on an item the user could not click (hidden, disabled, unknown) is
  // a mistake of the test and returns false without doing anything.
  bool Click(ItemID item);
  bool Click(const std::string& title) { return Click(Find(title)); }
  void OpenMenu();
  std::string IconName();
  std::string Tooltip();
  bool QuitCalled();

 private:
  MemoryItem* item(ItemID id);  // mu_ held

  std::mutex mu_;
  std::condition_variable quit_;
  std::vector<MemoryItem> entries_;
  std::vector<size_t> itemIndex_;  // entries_ position of each ItemID
  std::string icon_;
  std::string tooltip_;
  platform::TrayCallbacks callbacks_;
  bool quit_called_ = false;
};

}  // namespace vq::tray
