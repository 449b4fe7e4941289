// Machine: one client of the convergence run, a home folder of its own (its credentials, device
// identity and status files) and one project folder where the built vq runs. Passes are one-off
// `vq sync` runs, completed or killed with SIGKILL after a delay.
// Not thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"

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
  // `vq sync`, killed after `delay` unless it ended before.
  Result<PassResult> SyncKilledAfter(std::chrono::milliseconds delay) const;

  // The project's files, and the files kept in its trash batches (path inside the trash ->
  // content).
  Files ReadFiles() const;
  Files ReadTrash() const;

 private:
  std::vector<std::string> Environment() const;

  std::string vq_;
  std::string home_;
  std::string root_;
  std::string apiURL_;
};

}  // namespace vq::converge
