// The console the process runs in: whether it was started by double-click from the desktop shell
// (so the console window closes as soon as the program ends) and whether a standard stream is a
// terminal. Thread-safe.
#pragma once

namespace vq::platform {

// True only on Windows, when this process is the sole process attached to its console, which is
// what a start from Explorer looks like. Elsewhere programs are started from a console.
bool StartedFromDesktopShell();

// Makes the console read and show UTF-8, the encoding of every text of the programs (Windows
// consoles start in an ANSI code page); nothing to do elsewhere.
void UseUtf8Console();

enum class StdStream { kIn, kOut, kErr };

// Whether the stream is connected to a terminal (a console on Windows).
bool IsTerminal(StdStream stream);

}  // namespace vq::platform
