// A run-time check of the Win32 notification-area icon, cross-compiled with mingw-w64 and run
// under Wine with an X server (scripts/test): it builds a menu through the icon, reads the popup
// menu back with GetMenuItemInfoW, and clicks an item through the icon's window. Prints each
// failed check and exits non-zero when any failed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/tray_icon.h"
#include "platform/win32/tray_menu.h"
#include "platform/win32/wide.h"
#include "platform/win32/wine/check.h"
#include "platform/win32/wine/tray_check_icons.h"

namespace {

struct Shown {
  std::string text;  // "---" for a separator
  UINT id = 0;
  bool enabled = true;
  bool checked = false;
};

std::vector<Shown> ReadMenu(HMENU menu) {
  std::vector<Shown> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE;
    mii.dwTypeData = text;
    mii.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii)) {
      items.push_back({"<unreadable>", 0, false, false});
      continue;
    }
    if (mii.fType & MFT_SEPARATOR) {
      items.push_back({"---", 0, true, false});
      continue;
    }
    items.push_back({vq::platform::Narrow(text), mii.wID, (mii.fState & MFS_DISABLED) == 0,
                     (mii.fState & MFS_CHECKED) != 0});
  }
  return items;
}

std::string Describe(const std::vector<Shown>& items) {
  std::string out;
  for (const Shown& s : items) {
    out += s.text + (s.enabled ? "" : " (disabled)") + (s.checked ? " [x]" : "") + " #" +
           std::to_string(s.id) + "\n";
  }
  return out;
}

}  // namespace

int main() {
  using vq::platform::TrayIcon;
  auto made = TrayIcon::Create();
  CHECK(made.ok());
  if (!made.ok()) return 1;
  TrayIcon& icon = **made;

  std::string_view ico;
  for (const vq::EmbeddedFile& f : vq::platform::TrayCheckIconFiles()) {
    if (f.path == "tray-dark.ico") ico = f.bytes;
  }
  CHECK(!ico.empty());

  TrayIcon::ItemID quit = -1;
  std::vector<TrayIcon::ItemID> clicks;
  icon.OnClick([&](TrayIcon::ItemID id) {
    clicks.push_back(id);
    if (id == quit) icon.Quit();
  });
  std::vector<Shown> shown;
  vq::Error ran = icon.Run([&] {
    icon.SetIcon({"tray-dark", {}, ico});
    icon.SetTooltip("Tomekeep");
    const TrayIcon::ItemID name = icon.AddItem("Dragons", "");
    icon.SetEnabled(name, false);
    const TrayIcon::ItemID status = icon.AddItem("  Starting...", "");
    icon.SetEnabled(status, false);
    const TrayIcon::ItemID restore = icon.AddItem("  Restore them", "Move trashed files back");
    icon.SetVisible(restore, false);
    icon.AddSeparator();
    const TrayIcon::ItemID login = icon.AddItem("Start on Login", "", TrayIcon::ItemKind::kCheck);
    icon.SetChecked(login, true);
    quit = icon.AddItem("Quit", "Quit Tomekeep");
    icon.SetTitle(status, "  Synced 3m ago · 2 files merged");

    shown = ReadMenu(vq::platform::TrayPopupMenu(icon));
    CHECK(vq::platform::TrayIconShown(icon));
    // A click on "Quit" as the popup menu reports it.
    PostMessageW(vq::platform::TrayWindow(icon), WM_COMMAND, static_cast<WPARAM>(quit + 1), 0);
  });
  CHECK(ran.ok(), ran.ok() ? "" : ran.message());

  const std::string want =
      "Dragons (disabled) #1\n  Synced 3m ago · 2 files merged (disabled) #2\n--- #0\nStart on Login [x] #4\n"
      "Quit #5\n";
  CHECK(Describe(shown) == want, "\n" + Describe(shown));
  CHECK(clicks == std::vector<TrayIcon::ItemID>{quit});

  return vq::wine::CheckSummary("tray check");
}
