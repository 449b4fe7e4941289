/*
 * Keeps the menu as a list of entries, separators included, beside an index that maps item ids to
 * positions in it. Setters and getters work on that record under one mutex, and getters return
 * copies. Clicks and menu openings go through callbacks_ with the mutex released, and Run blocks
 * its caller until Quit sets a flag.
 */
#include "tray/memory_tray.h"

namespace vq::tray {

// Maps an id to its entry, or null when the id is out of range, which the setters ignore. The
// pointer holds only while mu_ is held, since adding an entry may move the others.
MemoryItem* MemoryTray::item(ItemID id) {
  if (id < 0 || static_cast<size_t>(id) >= itemIndex_.size()) return nullptr;
  return &entries_[itemIndex_[id]];
}

void MemoryTray::SetIcon(const platform::TrayImage& image) {
  std::lock_guard lock(mu_);
  icon_ = image.name;
}

void MemoryTray::SetTooltip(const std::string& text) {
  std::lock_guard lock(mu_);
  tooltip_ = text;
}

MemoryTray::ItemID MemoryTray::AddItem(const std::string& title, const std::string& tooltip, ItemKind kind) {
  std::lock_guard lock(mu_);
  MemoryItem entry;
  entry.title = title;
  entry.tooltip = tooltip;
  entry.kind = kind;
  entries_.push_back(std::move(entry));
  // Only items get an index slot. Adding an item, a separator and an item gives entries 0, 1 and 2
  // but ids 0 and 1, with id 1 mapped to entry 2.
  itemIndex_.push_back(entries_.size() - 1);
  return static_cast<ItemID>(itemIndex_.size() - 1);
}

void MemoryTray::AddSeparator() {
  std::lock_guard lock(mu_);
  MemoryItem entry;
  entry.separator = true;
  entries_.push_back(std::move(entry));
}

void MemoryTray::SetTitle(ItemID id, const std::string& title) {
  std::lock_guard lock(mu_);
  if (MemoryItem* it = item(id)) it->title = title;
}

void MemoryTray::SetVisible(ItemID id, bool visible) {
  std::lock_guard lock(mu_);
  if (MemoryItem* it = item(id)) it->visible = visible;
}

void MemoryTray::SetEnabled(ItemID id, bool enabled) {
  std::lock_guard lock(mu_);
  if (MemoryItem* it = item(id)) it->enabled = enabled;
}

void MemoryTray::SetChecked(ItemID id, bool checked) {
  std::lock_guard lock(mu_);
  if (MemoryItem* it = item(id)) it->checked = checked;
}

void MemoryTray::OnClick(std::function<void(ItemID)> fn) { callbacks_.SetClick(std::move(fn)); }

void MemoryTray::OnMenuOpen(std::function<void()> fn) { callbacks_.SetOpen(std::move(fn)); }

Error MemoryTray::Run(std::function<void()> ready) {
  // Runs before mu_ is taken, so ready can add items or even call Quit; the flag then ends the
  // wait below at once.
  if (ready) ready();
  std::unique_lock lock(mu_);
  quit_.wait(lock, [&] { return quit_called_; });
  return Error();
}

void MemoryTray::Quit() {
  std::lock_guard lock(mu_);
  quit_called_ = true;
  quit_.notify_all();
}

std::vector<MemoryItem> MemoryTray::Items() {
  std::lock_guard lock(mu_);
  return entries_;
}

MemoryItem MemoryTray::Item(ItemID id) {
  std::lock_guard lock(mu_);
  MemoryItem* it = item(id);
  return it != nullptr ? *it : MemoryItem{};
}

std::string RenderMenu(const std::vector<MemoryItem>& items) {
  std::string out;
  for (const MemoryItem& e : items) {
    if (e.separator) {
      out += "---\n";
      continue;
    }
    if (!e.visible) continue;
    out += e.title;
    if (!e.enabled) out += " (disabled)";
    if (e.checked) out += " [x]";
    out += "\n";
  }
  return out;
}

// Items takes the lock and returns a copy, so the rendering itself needs none.
std::string MemoryTray::Render() { return RenderMenu(Items()); }

MemoryTray::ItemID MemoryTray::Find(const std::string& title) {
  std::lock_guard lock(mu_);
  for (size_t id = 0; id < itemIndex_.size(); ++id) {
    const MemoryItem& e = entries_[itemIndex_[id]];
    if (e.visible && e.title == title) return static_cast<ItemID>(id);
  }
  // Click accepts this value and returns false for it, as item rejects negative ids.
  return -1;
}

bool MemoryTray::Click(ItemID id) {
  {
    // The lock ends with this block, before the callback: mu_ is not recursive, so a handler that
    // changes the menu would otherwise deadlock.
    std::lock_guard lock(mu_);
    MemoryItem* it = item(id);
    if (it == nullptr || !it->visible || !it->enabled) return false;
  }
  callbacks_.Clicked(id);
  return true;
}

void MemoryTray::OpenMenu() { callbacks_.Opened(); }

std::string MemoryTray::IconName() {
  std::lock_guard lock(mu_);
  return icon_;
}

std::string MemoryTray::Tooltip() {
  std::lock_guard lock(mu_);
  return tooltip_;
}

bool MemoryTray::QuitCalled() {
  std::lock_guard lock(mu_);
  return quit_called_;
}

}  // namespace vq::tray
