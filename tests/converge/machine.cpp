/*
 * Runs the vq program as one simulated machine: a private home with its config, a project folder,
 * and child processes whose environment points them at both. One-off passes go through
 * SyncKilledAfter to RunSync and hand back their captured output. A watcher appends to watch.log
 * instead, since its output must be readable while it still runs. StartWatch and StopWatch share
 * the process handle and the log offset, so a stop needs a successful start before it.
 */
#include "machine.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/json.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/process.h"
#include "shell_quote.h"

namespace vq::converge {

namespace {

// Also marks a pass that is not to be killed: RunSync runs any delay this long or longer to its
// end, so a kill delay must stay below it.
constexpr std::chrono::minutes kPassLimit{5};
// StartWatch looks for this text verbatim; if vq words it differently, every start runs into
// kWatchStartLimit.
constexpr std::string_view kWatching = "Watching for changes... (Ctrl+C to stop)\n";
// A loaded machine may take long to start a program.
constexpr std::chrono::seconds kWatchStartLimit{60};
// The watcher catches Ctrl-C a moment after it says that it watches; sooner, Ctrl-C would end it
// as it ends any program.
constexpr std::chrono::milliseconds kCatchMargin{100};

// Every file below `dir`, by path relative to it; folders named in `skip` (at the top) are left
// out.
void Collect(const std::string& dir, const std::string& prefix, const std::vector<std::string>& skip,
             Files& into) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  auto entries = fs.ReadDir(dir);
  // A missing folder adds nothing, so a project without a trash folder yields an empty map.
  if (!entries.ok()) return;
  for (const platform::DirEntry& e : *entries) {
    // Only the top level is filtered: a nested `npcs/.vq` would still be collected.
    if (prefix.empty() && std::find(skip.begin(), skip.end(), e.name) != skip.end()) continue;
    const std::string path = filepath::Join(dir, e.name);
    if (e.is_dir()) {
      Collect(path, prefix + e.name + "/", {}, into);
    } else if (auto content = fs.ReadFile(path); content.ok()) {
      into[prefix + e.name] = std::move(*content);
    }
  }
}

}  // namespace

Machine::Machine(std::string vqProgram, const std::string& dir, const std::string& project,
                 const std::string& apiKey, const std::string& email)
    : vq_(std::move(vqProgram)),
      dir_(dir),
      home_(filepath::Join(dir, "home")),
      root_(filepath::Join(dir, project)) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  (void)fs.MkdirAll(filepath::Join(home_, ".vq"), 0700);
  (void)fs.MkdirAll(root_, 0755);
  Json config = {{"apiKey", apiKey}, {"email", email}, {"env", "dev"}};
  (void)fs.WriteFile(filepath::Join({home_, ".vq", "config.json"}), config.dump(2), 0600);
}

std::vector<std::string> Machine::Environment() const {
  std::vector<std::string> env;
  for (const std::string& entry : platform::Environ()) {
    // Inherited values are dropped first, so each name occurs once and the child cannot pick up
    // the caller's home.
    if (entry.starts_with("HOME=") || entry.starts_with("TOMEKEEP_DEV_API=")) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_);
  env.push_back("TOMEKEEP_DEV_API=" + apiURL_);
  return env;
}

Result<PassResult> Machine::Sync() const { return SyncKilledAfter(kPassLimit); }

Result<PassResult> Machine::SyncKilledAfter(std::chrono::milliseconds delay) const {
  Result<PassResult> r = RunSync(delay);
  if (r.ok()) {
    // Kept beside the home for the post-mortem of a failed run.
    platform::FileSystem& fs = platform::FileSystem::Default();
    const std::string log = filepath::Join(dir_, "passes.log");
    (void)fs.WriteFile(log,
                       fs.ReadFile(log).value_or("") + fmt::format("=== vq sync: status {}\n", r->exitCode) +
                           r->out + r->err,
                       0644);
  }
  return r;
}

Result<PassResult> Machine::RunSync(std::chrono::milliseconds delay) const {
  platform::ProcessSpec spec;
  spec.argv = {vq_, "sync"};
  spec.env = Environment();
  spec.dir = root_;
  spec.stdin_mode = platform::Stdio::kNull;
  // Sync passes exactly kPassLimit and lands here; a delay of 300 ms takes the path below, which
  // sleeps the full time even if the pass ends sooner.
  if (delay >= kPassLimit) {
    VQ_ASSIGN_OR_RETURN(platform::ProcessResult r, platform::RunProcess(spec, {}, kPassLimit));
    return PassResult{r.exit_code, std::move(r.out), std::move(r.err)};
  }
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<platform::Process> process, platform::Process::Start(spec));
  std::this_thread::sleep_for(delay);
  VQ_TRY(process->Kill());
  VQ_ASSIGN_OR_RETURN(platform::ProcessResult r, process->Communicate({}, kPassLimit));
  return PassResult{r.exit_code, std::move(r.out), std::move(r.err)};
}

std::string Machine::WatchLog() const { return filepath::Join(dir_, "watch.log"); }

std::string Machine::WatchOutput() const {
  const std::string log = platform::FileSystem::Default().ReadFile(WatchLog()).value_or("");
  // substr throws when the offset lies past the end; with an offset of 120 and a log of 90 bytes,
  // min gives 90 and the result is empty.
  return log.substr(std::min(watchLogStart_, log.size()));
}

Error Machine::StartWatch() {
  platform::FileSystem& fs = platform::FileSystem::Default();
  // Taken before the start: otherwise an earlier stretch's kWatching line would count as this
  // watcher's.
  watchLogStart_ = fs.ReadFile(WatchLog()).value_or("").size();
  platform::ProcessSpec spec;
  // `exec` replaces the shell, so the pid held in watch_ is vq's own and signals reach it
  // directly.
  spec.argv = {"/bin/sh", "-c",
               fmt::format("exec {} sync --watch >>{} 2>&1", ShellQuote(vq_), ShellQuote(WatchLog()))};
  spec.env = Environment();
  spec.dir = root_;
  spec.stdin_mode = platform::Stdio::kNull;
  spec.stdout_mode = platform::Stdio::kNull;
  spec.stderr_mode = platform::Stdio::kNull;
  VQ_ASSIGN_OR_RETURN(watch_, platform::Process::Start(spec));
  const auto deadline = std::chrono::steady_clock::now() + kWatchStartLimit;
  std::string out;
  while (std::chrono::steady_clock::now() < deadline) {
    out = WatchOutput();
    if (out.find(kWatching) != std::string::npos) {
      std::this_thread::sleep_for(kCatchMargin);
      return Error();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  watch_.reset();  // kills it
  return Errorf("vq sync --watch did not start within {}s; it printed: {}", kWatchStartLimit.count(), out);
}

Result<PassResult> Machine::StopWatch(bool kill) {
  if (!watch_) return Errorf("no vq sync --watch runs");
  // Moving the handle out first leaves the machine without a watcher even if stopping fails, so a
  // later StartWatch can begin afresh.
  const std::unique_ptr<platform::Process> watch = std::move(watch_);
  VQ_TRY(kill ? watch->Kill() : platform::Interrupt(watch->pid()));
  VQ_ASSIGN_OR_RETURN(platform::ProcessResult r, watch->Communicate({}, kPassLimit));
  // Read after Communicate, so the watcher's last words are included; the log merges both streams,
  // hence the empty error text.
  return PassResult{r.exit_code, WatchOutput(), ""};
}

Files Machine::ReadFiles() const {
  Files files;
  Collect(root_, "", {".vq", ".vq-trash"}, files);
  return files;
}

Files Machine::ReadTrash() const {
  Files files;
  Collect(filepath::Join(root_, ".vq-trash"), "", {}, files);
  return files;
}

}  // namespace vq::converge
