// The local sync lock: one file per project in the per-user folder (sync-<key>.lock) holding the
// process id of the background engine that syncs the project, so that two programs of this
// user (the tray and `vq sync --watch`) never run engines for one folder at once. A lock left
// behind by a process that is gone is taken over.
//
// Taking the lock reads and then writes the file; two processes starting in the same instant
// can both succeed, which the service's own sync lock then settles. Thread-safe as the file
// system is.
#pragma once

#include <string>

#include "base/error.h"

namespace vq::sync {

// statusDir()/sync-<projectKey(rootDir)>.lock
std::string lockPath(const std::string& rootDir);

// Takes the lock for `rootDir`: fails with "another sync process is running for this project
// (PID <pid>)" while a running process holds it, or with the error of writing the file.
Error AcquireLock(const std::string& rootDir);

// Deletes the lock file, whoever wrote it; errors are ignored.
void ReleaseLock(const std::string& rootDir);

}  // namespace vq::sync
