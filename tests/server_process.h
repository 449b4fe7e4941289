// ServerProcess: the built tomekeep-server serving on a free loopback port with a data folder of
// the test's, as a child process, for the end-to-end tests (header-only). Test-thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "program_runner.h"
#include "testsupport/timed_read.h"

namespace vq::e2e {

class ServerProcess {
 public:
  // `extra` adds flags of serve (--releases DIR, ...).
  explicit ServerProcess(const std::string& data_dir, const std::vector<std::string>& extra = {}) {
    platform::ProcessSpec spec;
    spec.argv = {ServerProgram(), "serve", "--listen", "127.0.0.1:0", "--data", data_dir};
    spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
    spec.stdin_mode = platform::Stdio::kNull;
    auto process = platform::Process::Start(spec);
    EXPECT_OK(process);
    if (!process.ok()) return;
    process_ = std::move(*process);
    auto line = testing::ReadLineWithin(*process_, std::chrono::seconds(60));
    EXPECT_OK(line);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.ok() && line->starts_with(prefix)) port_ = std::stoi(line->substr(prefix.size()));
    EXPECT_GT(port_, 0) << (line.ok() ? *line : "");
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Stops the server and returns its log.
  std::string Stop() {
    if (!process_) return "";
    (void)process_->Kill();
    auto rest = process_->Communicate("", std::chrono::seconds(10));
    process_.reset();
    return rest.ok() ? rest->err : "";
  }

  ~ServerProcess() { Stop(); }

 private:
  std::unique_ptr<platform::Process> process_;
  int port_ = 0;
};

}  // namespace vq::e2e
