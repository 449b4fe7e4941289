// Interrupts: Ctrl+C at the console and the system's request to terminate (SIGINT and SIGTERM;
// the console control events on Windows). A program that must finish what it is doing before it
// ends (a sync pass holding the service's lock) catches them instead of being ended by them.
//
// Thread-safety: process-wide state. CatchInterrupts may be called from any thread, more than
// once; any number of threads may wait.
#pragma once

#include "base/error.h"

namespace vq::platform {

// From now on the first interrupt no longer ends the program; it is remembered for
// WaitForInterrupt. A second one ends the program as usual, for a user who will not wait. Call
// it before starting work that an interrupt should not cut short.
Error CatchInterrupts();

// Blocks until an interrupt arrives after CatchInterrupts (returns at once if one already has).
void WaitForInterrupt();

// Sends the process `pid` the interrupt Ctrl+C would send (SIGINT). Windows delivers console
// control events only to a whole console, so there it answers "not supported".
Error Interrupt(int pid);

}  // namespace vq::platform
