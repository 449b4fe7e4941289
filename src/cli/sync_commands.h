// The handlers of `vq sync`, `vq sync status`, `vq clone`, `vq delete` and `vq shared`: the
// user's direct line to the service. Each loads the stored credentials and builds its clients
// the same way (sessionClients). Output goes to the streams passed in; a terminal progress line
// goes to `term` when one is given. Thread-safe as the file system is.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "cmdline/command.h"
#include "sync/client.h"

namespace vq::cli {

// The stored credentials' clients: the sync client and whether the environment is "dev".
struct SessionClients {
  sync::Client sync;
  bool dev = false;
};

// Loads the credentials ("not logged in. Run `vq login` first" when there are none) and builds
// the clients; rate-limit notices go to standard error.
Result<SessionClients> sessionClients();

// One pass, a preview of one, or passes until interrupted (the background engine in the
// foreground).
enum class SyncMode { kApply, kDryRun, kWatch };

// Syncs the project of the working directory. `term`, when not null, shows the progress line of
// a single pass. Sets `cmd`'s silence_usage when the project is unavailable.
Error RunSync(cmdline::Command& cmd, SyncMode mode, std::ostream* term);

// The status records of every registered project's background engine.
Error RunSyncStatus(std::ostream& out);

// `args`: the project name or @owner/project reference, then the target folder when given.
Error RunClone(const std::vector<std::string>& args, std::ostream& out);

enum class DeleteConfirm { kAsk, kForce };

// Deletes a project on the service, asking on `in` for its name unless forced.
Error RunDelete(const std::vector<std::string>& args, DeleteConfirm confirm, std::istream& in, std::ostream& out);

// Lists the projects others shared with this account.
Error RunShared(std::ostream& out);

}  // namespace vq::cli
