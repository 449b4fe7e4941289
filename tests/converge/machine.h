// Machine: one client of the convergence run, a home folder of its own (its credentials, device
// identity and status files) and one project folder where the built vq runs. Passes are one-off
// `vq sync` runs, completed or killed with SIGKILL after a delay; or a `vq sync --watch` runs
// in the folder for a stretch, its output appended to watch.log beside the home, until it is
// stopped with Ctrl-C or SIGKILL.
// Not thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace vq::converge {

struct PassResult {
  int exitCode = -1;  // -1: killed
  std::string out;
  std::string err;
};

// A folder's files: project-relative path (forward slashes) -> content. Sync's own folders
// (.vq, .vq-trash) are left out.
using Files = std::map<std::string, std::string>;

class Machine {
 public:
  // `dir` holds the machine's home and its project folder `project`.
  Machine(std::string vqProgram, const std::string& dir, const std::string& project,
          const std::string& apiKey, const std::string& email);

  void setServer(const std::string& url) { apiURL_ = url; }
  const std::string& root() const { return root_; }

  // One `vq sync` in the project folder.
  Result<PassResult> Sync() const;
  // `vq sync`, killed after `delay` unless it ended before. What it printed is appended to
  // passes.log beside the home.
  Result<PassResult> SyncKilledAfter(std::chrono::milliseconds delay) const;

  // Starts `vq sync --watch` and waits until it says that it watches; an error when it does not
  // within a while (it is killed then).
  Error StartWatch();
  bool watching() const { return watch_ != nullptr; }
  // Ends the watcher: with Ctrl-C, waiting for it to finish its pass and exit, or with SIGKILL.
  // `out` holds what it printed in this stretch.
  Result<PassResult> StopWatch(bool kill);

  // The project's files, and the files kept in its trash batches (path inside the trash ->
  // content).
  Files ReadFiles() const;
  Files ReadTrash() const;

 private:
  std::vector<std::string> Environment() const;
  Result<PassResult> RunSync(std::chrono::milliseconds killAfter) const;
  std::string WatchLog() const;
  // What the watcher printed since its start.
  std::string WatchOutput() const;

  std::string vq_;
  std::string dir_;
  std::string home_;
  std::string root_;
  std::string apiURL_;
  std::unique_ptr<platform::Process> watch_;
  std::size_t watchLogStart_ = 0;  // where this stretch's output begins in watch.log
};

}  // namespace vq::converge
