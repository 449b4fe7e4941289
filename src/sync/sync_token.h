// The sync token: a random version-4 UUID that names one sync client (one engine, or one run of
// a command) to the service, which binds the project's sync lock to it. Thread-safe.
#pragma once

#include <string>

#include "base/result.h"

namespace vq::sync {

// A fresh token: 16 bytes of the secure random source with the version and variant bits of a
// version-4 UUID, written as 8-4-4-4-12 lower-case hex digits.
Result<std::string> newSyncToken();

}  // namespace vq::sync
