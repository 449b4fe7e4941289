// The texts that start the tray program: the command of its Windows Run-key value, and the
// freedesktop.org desktop entries of Linux (the XDG autostart file and the applications-menu
// entry). Paths are written so that no character of theirs can add a key, an argument or a field
// code. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::winsetup {

// The Run-key command for the program at `path`: the path with backslashes, in double quotes.
std::string runKeyCommand(std::string_view path);

// The Exec value that starts the program at `path` with no arguments: one argument in double
// quotes, escaped as .desktop files require.
std::string desktopExec(std::string_view path);

enum class DesktopEntryKind {
  kAutostart,  // ~/.config/autostart: started at login
  kMenu,       // ~/.local/share/applications: listed in the applications menu
};

// The whole desktop entry starting the tray program at `program`, shown with the icon file at
// `icon`.
std::string desktopEntry(DesktopEntryKind kind, std::string_view program, std::string_view icon);

}  // namespace vq::winsetup
