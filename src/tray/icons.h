// The pair of tray icons in use, plain and badged (an alert mark), for the taskbar's theme:
// dark glyphs on a light taskbar, light glyphs on a dark one. Thread-safe.
#pragma once

#include "platform/tray_icon.h"

namespace vq::tray {

enum class Taskbar { kLight, kDark };

struct IconPair {
  platform::TrayImage plain;
  platform::TrayImage badge;
};

IconPair iconsFor(Taskbar taskbar);

}  // namespace vq::tray
