// The notification-area icon on Windows: Shell_NotifyIconW with a hidden window for its messages
// and a popup menu built from the items each time the user opens it (Win32 menus cannot hide an
// item, so hidden ones are left out of the popup). The items live in a model under a mutex, so
// they may be changed from any thread; the icon and its tooltip are applied on the window's
// thread.
#include "platform/tray_icon.h"

#include <windows.h>
// shellapi.h needs the definitions of windows.h.
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/tray_menu.h"
#include "platform/win32/wide.h"

namespace vq::platform {
namespace {

constexpr UINT kIconMessage = WM_APP + 1;   // the icon's mouse messages
constexpr UINT kApplyMessage = WM_APP + 2;  // the icon or tooltip changed
constexpr UINT kIconID = 1;
constexpr wchar_t kWindowClass[] = L"TomekeepTrayWindow";

// The image of a .ico that fits `size` pixels best (the smallest at least that big, else the
// largest), as an icon handle; nullptr when the data is no icon.
HICON iconFromIco(std::string_view ico, int size) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(ico[at]) | uint8_t(ico[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t(u16(at + 2)) << 16); };
  // An icon file starts with a 6-byte header: a zero word, type 1 and the image count, all
  // little-endian; 16-byte entries follow.
  if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
  const size_t count = u16(4);
  if (ico.size() < 6 + 16 * count) return nullptr;
  int best = -1, bestSize = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + 16 * i;
    // The width is a single byte, so 256 is stored as 0.
    const int w = uint8_t(ico[at]) == 0 ? 256 : uint8_t(ico[at]);
    // For size 20 and widths 16, 32, 24, 48: 16 is taken first, 32 replaces it as larger, 24
    // replaces 32 as the closer fit, and 48 is passed over.
    const bool better = best < 0 || (bestSize < size ? w > bestSize : (w >= size && w < bestSize));
    if (better) {
      best = static_cast<int>(i);
      bestSize = w;
    }
  }
  if (best < 0) return nullptr;
  const size_t entry = 6 + 16 * static_cast<size_t>(best);
  const uint32_t bytes = u32(entry + 8), offset = u32(entry + 12);
  // Checking offset first keeps the subtraction from wrapping, and subtracting avoids a 32-bit
  // overflow of offset + bytes.
  if (offset > ico.size() || bytes > ico.size() - offset) return nullptr;
  auto* data = reinterpret_cast<PBYTE>(const_cast<char*>(ico.data() + offset));
  return CreateIconFromResourceEx(data, bytes, TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

// Run makes the window and pumps its messages; windowProc passes them to showMenu, clicked and
// applyNow. mu_ is released before callbacks_ is used, so that a callback can change items without
// a deadlock.
class Win32TrayIcon final : public TrayIcon {
 public:
  ~Win32TrayIcon() override {
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

  void SetIcon(const TrayImage& image) override {
    {
      std::lock_guard lock(mu_);
      ico_ = std::string(image.ico);
    }
    apply();
  }
  void SetTooltip(const std::string& text) override {
    {
      std::lock_guard lock(mu_);
      tooltip_ = Widen(text);
    }
    apply();
  }
  ItemID AddItem(const std::string& title, const std::string& tooltip, ItemKind kind) override {
    (void)tooltip;  // a popup menu shows no tooltips
    std::lock_guard lock(mu_);
    entries_.push_back({false, Widen(title), kind == ItemKind::kCheck, true, true, false});
    // Separators take a place in entries_ but no ItemID. Item, separator, item gives ids_ {0, 2},
    // so the second item has ItemID 1 and sits at entries_[2].
    ids_.push_back(entries_.size() - 1);
    return static_cast<ItemID>(ids_.size() - 1);
  }
  void AddSeparator() override {
    std::lock_guard lock(mu_);
    entries_.push_back({true, L"", false, true, true, false});
  }
  void SetTitle(ItemID item, const std::string& title) override {
    change(item, [w = Widen(title)](Entry& e) { e.title = w; });
  }
  void SetVisible(ItemID item, bool visible) override {
    change(item, [visible](Entry& e) { e.visible = visible; });
  }
  void SetEnabled(ItemID item, bool enabled) override {
    change(item, [enabled](Entry& e) { e.enabled = enabled; });
  }
  void SetChecked(ItemID item, bool checked) override {
    change(item, [checked](Entry& e) { e.checked = checked; });
  }
  void OnClick(std::function<void(ItemID)> fn) override { callbacks_.SetClick(std::move(fn)); }
  void OnMenuOpen(std::function<void()> fn) override { callbacks_.SetOpen(std::move(fn)); }

  Error Run(std::function<void()> ready) override {
    // quit_ is never cleared: a Run started after Quit returns at once, without calling ready.
    if (quit_) return Error();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32TrayIcon::windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when registered by an earlier icon
    HWND hwnd =
        CreateWindowExW(0, kWindowClass, L"Tomekeep", 0, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    if (hwnd == nullptr) return Error::New("notification-area icon: cannot create its window");
    hwnd_ = hwnd;
    NOTIFYICONDATAW nid = notifyData(NIF_MESSAGE | NIF_TIP);
    shown_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    // Adds the image and picks up changes made before hwnd_ was set. Setters store first and read
    // hwnd_ second, while Run sets hwnd_ first and reads the model second, so no change is missed.
    applyNow();
    if (ready) ready();
    // Quit may have come before the window existed.
    if (quit_) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The shell knows the icon by window and id, so hwnd_ is cleared only after the removal.
    NOTIFYICONDATAW del = notifyData(0);
    Shell_NotifyIconW(NIM_DELETE, &del);
    hwnd_ = nullptr;
    return Error();
  }

  void Quit() override {
    // quit_ is set before hwnd_ is read, while Run sets hwnd_ before it checks quit_ again, so at
    // least one of them posts WM_CLOSE. Closing goes by message because only the thread that made
    // a window can destroy it.
    quit_ = true;
    if (HWND hwnd = hwnd_) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }

  // Rebuilds the menu from the model. The object keeps ownership: the handle is valid until the
  // next call or the destructor, and the caller must not destroy it.
  HMENU popupMenu() {
    std::lock_guard lock(mu_);
    if (menu_ != nullptr) DestroyMenu(menu_);
    menu_ = CreatePopupMenu();
    UINT position = 0;
    for (size_t id = 0, e = 0; e < entries_.size(); ++e) {
      const Entry& entry = entries_[e];
      MENUITEMINFOW mii{};
      mii.cbSize = sizeof mii;
      if (entry.separator) {
        mii.fMask = MIIM_FTYPE;
        mii.fType = MFT_SEPARATOR;
        InsertMenuItemW(menu_, position++, TRUE, &mii);
        continue;
      }
      // Counted before the visibility test, so hiding an item does not shift the others' commands.
      // With the first of two items hidden, the second still has command 2, which clicked() turns
      // into ItemID 1.
      const UINT command = static_cast<UINT>(id++) + 1;
      if (!entry.visible) continue;
      std::wstring text = entry.title;
      mii.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE;
      mii.fType = MFT_STRING;
      mii.wID = command;
      mii.dwTypeData = text.data();
      mii.fState =
          (entry.enabled ? MFS_ENABLED : MFS_DISABLED) | (entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
      InsertMenuItemW(menu_, position++, TRUE, &mii);
    }
    return menu_;
  }
  HWND window() const { return hwnd_; }
  bool shown() const { return shown_; }

 private:
  struct Entry {
    bool separator;
    std::wstring title;
    bool check;
    bool visible;
    bool enabled;
    bool checked;
  };

  // fn runs with mu_ held, so it must not call anything that locks mu_. Unknown ids are ignored; a
  // change shows the next time the menu is built.
  void change(ItemID item, const std::function<void(Entry&)>& fn) {
    std::lock_guard lock(mu_);
    if (item >= 0 && static_cast<size_t>(item) < ids_.size()) fn(entries_[ids_[item]]);
  }

  // Locks mu_, which is not recursive, so callers must not hold it.
  NOTIFYICONDATAW notifyData(UINT flags) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconID;
    nid.uFlags = flags;
    nid.uCallbackMessage = kIconMessage;
    std::lock_guard lock(mu_);
    // nid starts zeroed and the copy stops one short of the array, so a long tooltip is cut and
    // still ends with a null.
    wcsncpy(nid.szTip, tooltip_.c_str(), sizeof nid.szTip / sizeof(wchar_t) - 1);
    return nid;
  }

  // The icon and tooltip are set on the window's thread.
  void apply() {
    if (HWND hwnd = hwnd_) PostMessageW(hwnd, kApplyMessage, 0, 0);
  }
  void applyNow() {
    std::string ico;
    {
      std::lock_guard lock(mu_);
      ico = ico_;
    }
    HICON icon = ico.empty() ? nullptr : iconFromIco(ico, GetSystemMetrics(SM_CXSMICON));
    // Missing or unreadable icon data leaves NIF_ICON out, so the icon shown before stays.
    NOTIFYICONDATAW nid = notifyData(NIF_TIP | (icon != nullptr ? NIF_ICON : 0));
    nid.hIcon = icon;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
    if (icon != nullptr) {
      if (icon_ != nullptr) DestroyIcon(icon_);
      icon_ = icon;
    }
  }

  void showMenu(HWND hwnd) {
    // Comes before the menu is built, so that item changes made by then appear in it.
    callbacks_.Opened();
    HMENU menu = popupMenu();
    POINT at;
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if our window is in front.
    SetForegroundWindow(hwnd);
    // Returns when the menu closes; a choice arrives separately as WM_COMMAND, with the item's
    // command number.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    // Without this empty message the next popup may vanish as soon as it appears.
    PostMessageW(hwnd, WM_NULL, 0, 0);
  }

  void clicked(UINT command) {
    {
      std::lock_guard lock(mu_);
      if (command == 0 || command > ids_.size()) return;
    }
    callbacks_.Clicked(static_cast<ItemID>(command - 1));
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages that come before this one find no object and go to DefWindowProcW, as does this
    // one, whose default answer lets the creation go on.
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      switch (msg) {
        case kIconMessage:
          if (LOWORD(lp) == WM_LBUTTONUP || LOWORD(lp) == WM_RBUTTONUP || LOWORD(lp) == WM_CONTEXTMENU) {
            self->showMenu(hwnd);
          }
          return 0;
        case kApplyMessage:
          self->applyNow();
          return 0;
        case WM_COMMAND:
          self->clicked(LOWORD(wp));
          return 0;
        case WM_CLOSE:
          // Shutdown runs in a chain: DestroyWindow sends WM_DESTROY, which posts WM_QUIT, which
          // ends the loop in Run.
          DestroyWindow(hwnd);
          return 0;
        case WM_DESTROY:
          PostQuitMessage(0);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  std::mutex mu_;  // guards the model
  std::vector<Entry> entries_;
  std::vector<size_t> ids_;  // entries_ position of each ItemID
  std::string ico_;
  std::wstring tooltip_;
  TrayCallbacks callbacks_;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;  // window thread only
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<bool> quit_{false};
  std::atomic<bool> shown_{false};
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::Create() {
  return std::unique_ptr<TrayIcon>(new Win32TrayIcon());
}

// These three accept only icons made by TrayIcon::Create, as the cast is unchecked.
HMENU TrayPopupMenu(TrayIcon& icon) { return static_cast<Win32TrayIcon&>(icon).popupMenu(); }
HWND TrayWindow(TrayIcon& icon) { return static_cast<Win32TrayIcon&>(icon).window(); }
bool TrayIconShown(TrayIcon& icon) { return static_cast<Win32TrayIcon&>(icon).shown(); }

bool TaskbarIsLight() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A missing value or one of another type fails the read and counts as dark.
  return status == ERROR_SUCCESS && value == 1;
}

}  // namespace vq::platform
