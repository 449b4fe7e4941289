/*
 * Builds the icon names for a taskbar theme and looks up each one's .png and .ico among the
 * embedded files; a file that isn't found gives empty bytes.
 */
#include "tray/icons.h"

#include <string>

#include "tray/icon_files.h"

namespace vq::tray {
namespace {

std::string_view fileBytes(const std::string& path) {
  for (const EmbeddedFile& f : EmbeddedIconFiles()) {
    if (f.path == path) return f.bytes;
  }
  return {};
}

platform::TrayImage image(const std::string& name) {
  return {name, fileBytes(name + ".png"), fileBytes(name + ".ico")};
}

}  // namespace

IconPair iconsFor(Taskbar taskbar) {
  const std::string base = taskbar == Taskbar::kLight ? "tray-light" : "tray-dark";
  return {image(base), image(base + "-badge")};
}

}  // namespace vq::tray
