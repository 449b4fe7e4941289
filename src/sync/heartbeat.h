// The sync-lock heartbeat: while a pass holds the service's sync lock for its project, a task of
// its own renews the lock every syncHeartbeatInterval, so a long push or pull does not outlive
// it. The heartbeat ends by itself, silently, once another holder has the lock; other failed
// renewals are reported and the heartbeat goes on.
//
// Thread-safety: the heartbeat shares only the client (whose requests may run concurrently) and
// `out` with the pass; `out` must allow writes from another thread (std::cout does), or be left
// alone by others until the heartbeat has stopped.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "sync/client.h"

namespace vq::sync {

inline constexpr std::chrono::milliseconds syncHeartbeatInterval{10'000};

// Starts renewing the sync lock of `holder` on the project: the first renewal one `interval`
// after the start, then one each `interval`. `client` must outlive the heartbeat.
//
// Returns the stop function: it ends the heartbeat and returns once its task has finished. Call
// it once; the heartbeat also ends when the last copy of the function goes away uncalled.
std::function<void()> startSyncHeartbeat(const Client& client, std::string projectID, std::string projectName,
                                         std::string holder, std::ostream& out,
                                         std::chrono::milliseconds interval = syncHeartbeatInterval);

}  // namespace vq::sync
