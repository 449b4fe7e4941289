// Reading a child program's output with a time limit, so that a test never waits forever on a
// program that hangs before it says what the test waits for. For tests; the Process is used
// from the calling thread only (the watchdog merely kills it).
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "platform/process.h"

namespace vq::testing {

// The child's next line of standard output. When none comes within `limit` the child is killed
// and an error returned; the caller still reaps it.
Result<std::string> ReadLineWithin(platform::Process& process, std::chrono::milliseconds limit);

}  // namespace vq::testing
