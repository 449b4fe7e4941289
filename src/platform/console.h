// The console the process runs in: whether it was started by double-click from the desktop shell
// (so the console window closes as soon as the program ends) and whether a standard stream is a
// terminal. Thread-safe.
#pragma once

namespace vq::platform {

// True only on Windows, when this process is the sole process attached to its console, which is
// what a start from Explorer looks like. Elsewhere programs are started from a console.
bool StartedFromDesktopShell();

// Makes the standard streams carry the programs' UTF-8 text as it is: on Windows, pipes and files
// get the bytes unchanged (no "\r" added before "\n") and a console shows every character
// (consoles start in an ANSI code page, so std::cout and std::cerr are sent through the console's
// UTF-16 API there). Nothing to do elsewhere. Call once, at the start, before any other thread
// writes.
void UseUtf8Console();

enum class StdStream { kIn, kOut, kErr };

// Whether the stream is connected to a terminal (a console on Windows).
bool IsTerminal(StdStream stream);

}  // namespace vq::platform
