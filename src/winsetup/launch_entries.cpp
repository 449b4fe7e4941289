#include "winsetup/launch_entries.h"

#include <fmt/format.h>

namespace vq::winsetup {

namespace {

// The escapes every string value of a desktop entry goes through.
std::string escapeValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string runKeyCommand(std::string_view path) {
  std::string out = "\"";
  for (char c : path) out.push_back(c == '/' ? '\\' : c);
  out.push_back('"');
  return out;
}

std::string desktopExec(std::string_view path) {
  // One argument in double quotes, with ", `, $ and \ escaped inside them; "%" would start a
  // field code. The result is then a string value like any other.
  std::string arg = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') arg.push_back('\\');
    if (c == '%') arg.push_back('%');
    arg.push_back(c);
  }
  arg.push_back('"');
  return escapeValue(arg);
}

std::string desktopEntry(DesktopEntryKind kind, std::string_view program, std::string_view icon) {
  std::string out = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tomekeep\n"
      "Comment=Keeps your Tomekeep projects in sync\n"
      "Exec={}\n"
      "Icon={}\n"
      "Terminal=false\n",
      desktopExec(program), escapeValue(icon));
  if (kind == DesktopEntryKind::kAutostart) {
    out += "X-GNOME-Autostart-enabled=true\n";
  } else {
    out += "Categories=Utility;\n";
  }
  return out;
}

}  // namespace vq::winsetup
