// ServerProcess: the built tomekeep-server as a child process on a data folder of its own,
// started and stopped by the convergence run. Each start may inject faults and rate limits; the
// data (accounts, keys, projects, history) stays in the folder across starts. The server's
// request log goes to a file in the data folder's parent and is counted after each stop:
// injected faults answer 503, rate limits 429. Stopping kills the server, as a crash would.
// Linux only (the server runs under /bin/sh for its log). Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/process.h"

namespace vq::converge {

struct ServerFaults {
  double rate = 0;    // share of API requests answered with a fault
  uint64_t seed = 0;  // of the fault generator
  int64_t burst = 0;  // requests an account may make in any `window` seconds; 0: no limit
  int64_t window = 60;
};

class ServerProcess {
 public:
  ServerProcess(std::string program, std::string dataDir);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Makes an account in the data folder (the server need not run) and returns its API key.
  Result<std::string> AddAccount(const std::string& email);
  // Starts serving on a free loopback port, or on the port of the start before; stops a running
  // server first.
  Error Start(const ServerFaults& faults);
  // Stops the server and forgets its port.
  void Stop();

  // "http://127.0.0.1:<port>" while running, and between a restart's stop and start.
  const std::string& url() const { return url_; }
  // Answers of the stopped runs so far.
  int64_t faults() const { return answered503_; }
  int64_t rateLimited() const { return answered429_; }

 private:
  void stopProcess();

  std::string program_;
  std::string dataDir_;
  std::unique_ptr<platform::Process> process_;
  std::string url_;
  int64_t answered503_ = 0;
  int64_t answered429_ = 0;
};

}  // namespace vq::converge
