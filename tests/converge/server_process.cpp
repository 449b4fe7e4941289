#include "server_process.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "shell_quote.h"

namespace vq::converge {

ServerProcess::ServerProcess(std::string program, std::string dataDir)
    : program_(std::move(program)), dataDir_(std::move(dataDir)) {}

ServerProcess::~ServerProcess() { Stop(); }

Result<std::string> ServerProcess::AddAccount(const std::string& email) {
  platform::ProcessSpec spec;
  spec.argv = {program_, "account", "add", email, "--data", dataDir_};
  VQ_ASSIGN_OR_RETURN(platform::ProcessResult r, platform::RunProcess(spec, {}, std::chrono::seconds(60)));
  if (r.exit_code != 0) return Errorf("account add failed: {}", TrimSpace(r.err));
  return std::string(TrimSpace(r.out));
}

Error ServerProcess::Start(const ServerFaults& faults) {
  // The port of the first start is kept, so that a running `vq sync --watch` finds the service
  // again after a restart, as it would after a real outage.
  const std::string listen = url_.empty() ? "127.0.0.1:0" : url_.substr(url_.find("//") + 2);
  stopProcess();
  // A killed pass's lock frees after 20 seconds rather than a minute, so that the machines settle
  // sooner after a kill; their heartbeats renew a live pass's lock every 10 seconds.
  std::string command = fmt::format("exec {} serve --listen {} --data {} --lock-lifetime 20",
                                    ShellQuote(program_), listen, ShellQuote(dataDir_));
  if (faults.rate > 0) command += fmt::format(" --fault-rate {} --fault-seed {}", faults.rate, faults.seed);
  if (faults.burst > 0) command += fmt::format(" --rate-limit {} --rate-window {}", faults.burst, faults.window);
  command += " 2>>" + ShellQuote(dataDir_ + ".log");
  platform::ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", command};
  spec.stdin_mode = platform::Stdio::kNull;
  spec.stderr_mode = platform::Stdio::kNull;
  VQ_ASSIGN_OR_RETURN(process_, platform::Process::Start(spec));
  VQ_ASSIGN_OR_RETURN(std::string line, process_->ReadLine());
  constexpr std::string_view kListening = "listening on ";
  if (!line.starts_with(kListening))
    return Errorf("tomekeep-server said {} instead of its address", Quote(line));
  url_ = line.substr(kListening.size());
  return Error();
}

void ServerProcess::Stop() {
  stopProcess();
  url_.clear();
}

void ServerProcess::stopProcess() {
  if (!process_) return;
  (void)process_->Kill();
  (void)process_->Communicate({}, std::chrono::seconds(30));
  process_.reset();
  // Count this run's answers, then start the log afresh.
  platform::FileSystem& fs = platform::FileSystem::Default();
  auto log = fs.ReadFile(dataDir_ + ".log");
  if (log.ok()) {
    for (std::size_t at = 0; (at = log->find(" 503 ", at)) != std::string::npos; ++at) ++answered503_;
    for (std::size_t at = 0; (at = log->find(" 429 ", at)) != std::string::npos; ++at) ++answered429_;
  }
  (void)fs.Remove(dataDir_ + ".log");
}

}  // namespace vq::converge
