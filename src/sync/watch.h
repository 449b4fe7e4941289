// Watch: the foreground engine behind `vq sync --watch`. It syncs the project continuously until
// Ctrl+C (or a request to terminate), then lets a running pass finish, so the service's lock is
// released, and releases the local lock. Runs on the caller's thread until then.
#pragma once

#include <string>

#include "base/error.h"
#include "sync/client.h"
#include "sync/engine.h"

namespace vq::sync {

// Prints "Watching for changes... (Ctrl+C to stop)" and runs an engine for the project until
// interrupted; returns the error of its start.
Error Watch(const std::string& rootDir, const std::string& projectName, Client client, bool dev,
            EngineOptions options = {});

}  // namespace vq::sync
