// The command line of tomekeep-server:
//   tomekeep-server serve [--data DIR] [--listen HOST:PORT]
//       [--rate-limit N] [--daily-limit N] [--fault-rate F] [--fault-seed S] [--releases DIR]
//       [--open-signin]
//   tomekeep-server account add EMAIL [--name NAME] [--data DIR]
//   tomekeep-server account key EMAIL [--data DIR]
//   tomekeep-server share|unshare OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...] [--data DIR]
//   tomekeep-server project handoff|supersede OWNER_EMAIL PROJECT [--data DIR]
// serve --plan-projects N refuses a new project to an account that has N active ones (402);
// serve --open-signin lets other machines use the sign-in page, which signs accounts in by
// e-mail address alone; without it only this machine may.
// share grants folders of a project to another account (no folder: the whole project),
// unshare takes them back (no folder: all of them); handoff and supersede stop a project
// from syncing.
// The default data folder is tomekeep-server in the per-user data folder
// (~/.local/share/tomekeep-server), the default address 127.0.0.1:3000. Port 0 picks a free
// port; the first line of standard output names the address served.
// The serve flags after --listen are tools for testing clients: --rate-limit allows N API
// requests per account in any minute (429, scope "burst"), --daily-limit N per UTC day (429,
// scope "daily"); --fault-rate answers that fraction of API requests with a 503 or a dropped
// connection, drawn from a generator seeded with --fault-seed (default 0); --releases serves
// DIR's latest.json and files under /downloads/latest/.
// Single-threaded use; serve returns once `stop` becomes true.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace vq::server {

// Runs one command (args exclude the program name); returns the process exit status.
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const std::atomic<bool>& stop);

}  // namespace vq::server
