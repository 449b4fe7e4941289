// The data folder every command of tomekeep-server works on: its --data flag, the folder it
// names (tomekeep-server in the per-user data folder when not given) and the service opened on
// it for the commands that change it and exit. Not thread-safe (one command line at a time).
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "cmdline/command.h"
#include "server/sync_service.h"

namespace vq::server {

// Defines --data on `cmd`.
void AddDataFlag(cmdline::Command& cmd);

// The data folder of a command that has the flag.
Result<std::string> DataFolder(const cmdline::Command& cmd);

// Opens the service on the command's data folder, on the system clock, and runs `work` on it.
Error WithService(const cmdline::Command& cmd, const std::function<Error(SyncService&)>& work);

}  // namespace vq::server
