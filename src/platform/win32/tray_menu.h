// What the Win32 tray icon shows, for its check program: the popup menu built from the items as
// they stand, and the hidden window that receives the icon's messages. Windows only.
#pragma once

#include <windows.h>

#include "platform/tray_icon.h"

namespace vq::platform {

// The popup menu as the user would get it now: visible items only, each with its item id plus
// one as command id. Owned by the icon; valid until the next call or the icon's end.
HMENU TrayPopupMenu(TrayIcon& icon);
// The window of a running icon (nullptr before Run): a WM_COMMAND of an item's command id to it
// is a click on that item.
HWND TrayWindow(TrayIcon& icon);
// The result of adding the icon to the notification area (false before Run).
bool TrayIconShown(TrayIcon& icon);

}  // namespace vq::platform
