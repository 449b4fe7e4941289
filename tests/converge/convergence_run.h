// One randomized convergence run: K machines against one tomekeep-server child process, a seeded
// sequence of operations on their project folders interleaved with one-off `vq sync` passes
// (some killed with SIGKILL part-way), the server restarted (on the same port) with injected
// faults and a rate limit for part of the run. Some machines, chosen by the seed, run
// `vq sync --watch` for stretches instead of one-off passes while the operations go on; a
// watcher is stopped with Ctrl-C or SIGKILL at a random moment and started again later. At the
// end, with the faults off, the watchers are stopped with Ctrl-C and every machine syncs until
// quiet; then the folders must equal each other and the service's listing, and every text anyone
// wrote must still exist: in a live file, in the service's history, or in a trash batch.
//
// Operation i depends only on the seed, i and the folders' state, so `ops` = n replays the
// first n operations of a longer run (timing, and so the kills, the faults and what the
// watchers have synced when, may differ).
// Not thread-safe; runs on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::converge {

struct RunOptions {
  uint64_t seed = 1;
  int ops = 60;
  int clients = 3;
  std::string vq;       // the built vq
  std::string server;   // the built tomekeep-server
  std::string workDir;  // an empty folder for the run
  // When set, no operation starts after this moment: the run goes on to settle and check.
  std::optional<std::chrono::steady_clock::time_point> opsUntil;
};

struct RunReport {
  int ops = 0;
  int passes = 0;
  int failedPasses = 0;  // passes that ended with an error (expected under faults)
  int kills = 0;         // passes killed part-way
  int watchStretches = 0;   // starts of `vq sync --watch`
  int watchInterrupts = 0;  // watchers stopped with Ctrl-C
  int watchKills = 0;       // watchers killed with SIGKILL
  int64_t faults = 0;    // answers the server gave as injected faults
  int64_t rateLimited = 0;
  int divergences = 0;           // machines whose files differ from the first's, plus the service's listing
  int lostEdits = 0;             // texts found nowhere
  std::vector<std::string> log;  // one line per operation
  std::vector<std::string> problems;  // what the checks found, one line each

  bool failed() const { return divergences > 0 || lostEdits > 0 || !problems.empty(); }
};

// Runs the operations and the checks. An error means the run itself could not be carried out
// (a program would not start); what the checks find is in the report.
Result<RunReport> RunConvergence(const RunOptions& options);

}  // namespace vq::converge
