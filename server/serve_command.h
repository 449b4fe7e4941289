// The serve command of tomekeep-server: runs the sync service on a data folder until told to
// stop, announcing the address it serves on the first line of standard output.
//   serve [--data DIR] [--listen HOST:PORT] [--open-signin] [--open-signup] [--plan-projects N]
//         [--lock-lifetime SECONDS] [--rate-limit N] [--rate-window SECONDS] [--daily-limit N]
//         [--fault-rate F] [--fault-seed S] [--releases DIR]
// --listen defaults to 127.0.0.1:3000; port 0 picks a free port. --open-signin lets other
// machines use the sign-in page; without it only this machine may. --open-signup lets the page
// make an account for an address it does not know; without it only account add makes them.
// --plan-projects N refuses a new project to an account that has N active ones (402).
// --lock-lifetime frees a sync lock that long after its last renewal (60 s unless given, at least
// 15). The flags after it are tools for testing clients: --rate-limit allows N API requests per
// account in any minute, or in any --rate-window SECONDS (429, scope "burst"), --daily-limit N
// per UTC day (429, scope "daily"); --fault-rate answers that fraction of API requests with a
// 503 or a dropped connection, drawn from a generator seeded with --fault-seed (default 0);
// --releases serves DIR's latest.json and files under /downloads/latest/.
#pragma once

#include <atomic>

#include "cmdline/command.h"

namespace vq::server {

// Adds serve under `root`; a running serve returns once `stop` becomes true.
void AddServeCommand(cmdline::Command& root, const std::atomic<bool>& stop);

}  // namespace vq::server
