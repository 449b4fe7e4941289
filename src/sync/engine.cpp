/*
 * Keeps one project folder in sync by running passes, the first on the thread that calls Start and
 * the later ones on a loop thread. Watch events, ticks and SyncNow do no syncing themselves: they
 * lead to pending flags set under mu_, and the loop takes one flag at a time, so passes do not
 * overlap. Results go through updateStatus to the listener and the status file. startMu_
 * serialises Start with Stop and is taken before mu_, which is released around passes, listener
 * calls and clock calls.
 */
#include "sync/engine.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>

#include "base/text.h"
#include "httpx/errors.h"
#include "platform/env.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "sync/binding.h"
#include "sync/local_lock.h"
#include "sync/scan.h"
#include "sync/status_file.h"

namespace vq::sync {

namespace {

// An engine runs for hours, its output often in a pipe or a log: each line goes out at once.
template <typename... Args>
void say(std::ostream& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(out, format, std::forward<Args>(args)...);
  out.flush();
}

std::chrono::seconds wholeSeconds(EngineDuration d) { return std::chrono::round<std::chrono::seconds>(d); }

// Progress and UpgradeURL are not copied, so they reach the listener and callers of Status but not
// the status file.
StatusInfo statusRecord(const SyncStatus& s) {
  StatusInfo info;
  info.Running = s.Running;
  info.PID = platform::ProcessId();
  info.Project = s.Project;
  info.RootDir = s.RootDir;
  info.LastSyncAt = s.LastSyncAt;
  info.LastError = s.LastError;
  info.FilesPushed = s.FilesPushed;
  info.FilesPulled = s.FilesPulled;
  info.Merged = s.Merged;
  info.Displaced = s.Displaced;
  return info;
}

// Folders the engine never watches, besides hidden ones and those .vqignore excludes.
bool skippedFolderName(std::string_view name) { return name.starts_with(".") || name == "node_modules"; }

}  // namespace

// A missing clock, pass or watcher factory gets the real one, but the two streams have no fallback
// and must be set.
SyncEngine::SyncEngine(std::string rootDir, std::string projectName, Client client, bool dev,
                       EngineOptions options)
    : rootDir_(std::move(rootDir)),
      projectName_(std::move(projectName)),
      client_(std::move(client)),
      dev_(dev),
      clock_(options.clock != nullptr ? *options.clock : systemClock()),
      pass_(options.pass ? std::move(options.pass) : PassFunc(Run)),
      makeWatcher_(options.watcher ? std::move(options.watcher)
                                   : WatcherFactory(platform::FileWatcher::Create)),
      out_(*options.out),
      err_(*options.err) {
  status_.Project = projectName_;
  status_.RootDir = rootDir_;
}

// Stop joins the loop thread; destroying a std::thread that is still joinable would terminate the
// process.
SyncEngine::~SyncEngine() { Stop(); }

// The listener runs without mu_ and may call Status. It must not call Start or Stop: Start reports
// through it while holding startMu_, and on the loop thread Stop would join itself.
void SyncEngine::OnStatusChange(std::function<void(const SyncStatus&)> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  onChange_ = std::move(fn);
}

SyncStatus SyncEngine::Status() {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

void SyncEngine::updateStatus(const std::function<void(SyncStatus&)>& change) {
  SyncStatus copy;
  std::function<void(const SyncStatus&)> fn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // `change` runs under mu_, which is not recursive, so it must not call anything that locks it.
    change(status_);
    copy = status_;
    fn = onChange_;
  }
  if (fn) fn(copy);
  (void)WriteStatus(statusRecord(copy));
}

Error SyncEngine::Start() {
  std::lock_guard<std::mutex> serial(startMu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (started_) return Error::New("engine already running");
  }
  // A failure here returns before started_ is set, so there is nothing to undo. Later failures go
  // through startFailed, which gives the lock back.
  VQ_TRY(AcquireLock(rootDir_));
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = true;
    stopRequested_ = false;
    // From here a SyncNow is remembered, even during the first pass, and served once the loop
    // runs.
    syncNowEnabled_ = true;
  }

  // The probe never makes a project, so a folder never synced before is not found: its first
  // pass makes it, and binds the folder to it.
  Result<DiffResponse> probe = client_.Diff(DiffRequest{projectName_, LoadBinding(rootDir_), {}, {}, ""});
  const bool unborn = !probe.ok() && probe.error().Is(httpx::ErrProjectNotFound());
  if (!probe.ok() && !unborn) {
    (void)onProjectUnavailable(rootDir_, probe.error());
    startFailed(probe.error().message());
    return probe.error();
  }

  // A failed pass does not by itself fail Start: the error goes into the status and the loop can
  // try again.
  doSync();

  // An unborn project has no ID in the probe's answer, so it is read from the binding once the
  // pass has run.
  projectID_ = unborn ? LoadBinding(rootDir_) : probe->ProjectID;
  if (projectID_.empty()) {
    startFailed(probe.error().message());
    return probe.error();
  }

  // Loaded before the watcher exists, because watchesDir and eventMatters read it without a lock.
  ignore_ = LoadIgnore(rootDir_);
  Result<std::unique_ptr<platform::FileWatcher>> watcher =
      makeWatcher_([this](const platform::WatchEvent& ev) { onWatchEvent(ev); },
                   [this](const Error& err) { say(out_, "Watch error: {}\n", err); });
  if (!watcher.ok()) {
    startFailed("failed to create watcher: " + watcher.error().message());
    return Error::Wrap(watcher.error(), "failed to create watcher");
  }
  Error watched = (*watcher)->WatchTree(
      rootDir_,
      [this](const std::string& path, const platform::FileInfo& info) { return watchesDir(path, info); });
  if (!watched.ok()) {
    (*watcher)->Close();
    startFailed("failed to watch directories: " + watched.message());
    return Error::Wrap(watched, "failed to watch directories");
  }
  watcher_ = std::move(*watcher);

  updateStatus([](SyncStatus& s) { s.Running = true; });
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set before the thread starts, so that a WaitIdle right after Start cannot find the engine
    // idle too early.
    busy_ = true;  // until the loop waits for its first trigger
    loopRunning_ = true;
  }
  loop_ = std::thread([this] { loop(); });
  return Error();
}

void SyncEngine::startFailed(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = false;
  }
  // The first pass may have been deferred and left a retry timer behind.
  cancelTimers();
  updateStatus([&](SyncStatus& s) {
    s.Running = false;
    s.LastError = message;
  });
  ReleaseLock(rootDir_);
}

void SyncEngine::SyncNow() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!syncNowEnabled_) return;
  // A flag, not a count: requests made before the loop takes it share one pass, while one made
  // during a pass brings another.
  syncNowPending_ = true;
  wake_.notify_all();
}

void SyncEngine::Stop() {
  std::lock_guard<std::mutex> serial(startMu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) return;
    stopRequested_ = true;
    wake_.notify_all();
  }
  // The loop looks at stopRequested_ only between jobs, so this waits for a running pass to end.
  if (loop_.joinable()) loop_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = false;
  }
  cancelTimers();
  ReleaseLock(rootDir_);
  // Comes after the join, because the loop's last updateStatus writes the status file again.
  ClearStatus(rootDir_);
}

// A timer that fires after the engine is gone would use it: none stays behind a stop.
void SyncEngine::cancelTimers() {
  EngineClock::TimerID timers[3];
  {
    std::lock_guard<std::mutex> lock(mu_);
    timers[0] = std::exchange(debounceTimer_, 0);
    timers[1] = std::exchange(tickTimer_, 0);
    timers[2] = std::exchange(deferralTimer_, 0);
  }
  // Cancelled with mu_ released, since the timer callbacks lock it themselves.
  for (EngineClock::TimerID id : timers) clock_.Cancel(id);
}

Error SyncEngine::RunBlocking() {
  // Comes first, so that a failure here leaves no started engine to stop.
  VQ_TRY(platform::CatchInterrupts());
  VQ_TRY(Start());
  platform::WaitForInterrupt();
  Stop();
  return Error();
}

// Timers still running do not count as work: a change inside its debounce window is not waited
// for.
void SyncEngine::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  wake_.wait(lock, [&] {
    return !loopRunning_ || stopRequested_ ||
           (!busy_ && !tickPending_ && !syncNowPending_ && !localChangePending_);
  });
}

void SyncEngine::doSync() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (halted_) return;
  }
  std::optional<int> lastPercent;  // callbacks of one pass never overlap
  ProgressFunc progress = [&](const SyncProgress& p) {
    const int percent = p.Percent();
    // Each update also writes the status file, so repeats are dropped: 41, 41, 42 makes two
    // updates.
    if (lastPercent == percent) return;
    lastPercent = percent;
    updateStatus([&](SyncStatus& s) { s.Progress = p; });
  };
  Result<SyncResult> result = pass_(rootDir_, projectName_, client_, dev_, progress, out_);
  out_.flush();
  const TimePoint end = clock_.Now();

  if (result.ok()) {
    updateStatus([&](SyncStatus& s) {
      s.Progress.reset();
      s.LastError.clear();
      s.UpgradeURL.clear();
      s.LastSyncAt = end;
      s.FilesPushed = result->Pushed;
      s.FilesPulled = result->Pulled;
      s.Merged = result->Merged;
      s.Displaced = result->Displaced;
    });
    return;
  }

  const Error& err = result.error();
  // A deferral is not a failure: LastError and LastSyncAt keep their values, and only the progress
  // is cleared.
  if (err.Is(httpx::ErrSyncInProgress())) {
    EngineDuration delay = deferralRetry;
    if (const auto* busy = err.As<httpx::SyncInProgressError>();
        busy != nullptr && busy->RetryAfter >= std::chrono::seconds(1) &&
        busy->RetryAfter <= std::chrono::seconds(30)) {
      // The server's wait is used from 1 to 30 seconds inclusive: 5 s is taken, while 0 s or 45 s
      // leaves deferralRetry in place.
      delay = busy->RetryAfter;
    }
    say(out_, "Sync deferred ({}); retrying in {}\n", err, FormatDuration(wholeSeconds(delay)));
    updateStatus([](SyncStatus& s) { s.Progress.reset(); });
    EngineClock::TimerID earlier;
    {
      std::lock_guard<std::mutex> lock(mu_);
      earlier = std::exchange(deferralTimer_, 0);
    }
    clock_.Cancel(earlier);  // one retry waiting is enough
    EngineClock::TimerID id = clock_.After(delay, [this] { SyncNow(); });
    std::lock_guard<std::mutex> lock(mu_);
    deferralTimer_ = id;
    return;
  }

  say(out_, "Sync error: {}\n", err);
  std::string upgrade;
  if (const auto* plan = err.As<httpx::PlanRequiredError>()) upgrade = plan->BillingURL;
  if (err.As<httpx::ProjectUnavailableError>() != nullptr) {
    std::lock_guard<std::mutex> lock(mu_);
    // Later calls of doSync return at once, though the loop keeps running and checking the server.
    halted_ = true;
  }
  updateStatus([&](SyncStatus& s) {
    s.Progress.reset();
    s.LastError = err.message();
    // Empty unless this error asks for a plan, which clears a link left by an earlier failure.
    s.UpgradeURL = upgrade;
    s.LastSyncAt = end;
  });
}

void SyncEngine::markActivity() {
  const TimePoint now = clock_.Now();
  std::lock_guard<std::mutex> lock(mu_);
  lastActivityAt_ = now;
  stallReported_ = false;
}

void SyncEngine::stallCheck() {
  const TimePoint now = clock_.Now();
  std::chrono::seconds elapsed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // One report per quiet spell: the flag stays set until markActivity clears it.
    if (stallReported_ || now - lastActivityAt_ < stallThreshold) return;
    stallReported_ = true;
    elapsed = wholeSeconds(now - lastActivityAt_);
  }
  const std::string message = fmt::format(
      "Sync stalled: no watcher or server activity in {} — process was likely suspended by macOS. "
      "Tell Ostrel.",
      FormatDuration(elapsed));
  say(err_, "STALL: engine {} — {}\n", Quote(projectName_), message);
  updateStatus([&](SyncStatus& s) { s.LastError = message; });
}

void SyncEngine::armTicker() {
  EngineClock::TimerID id = clock_.After(checkInterval, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_ || stopRequested_) return;
    tickPending_ = true;
    wake_.notify_all();
    tickTimer_ = 0;
    // The next tick is armed by the loop once it takes this one, so ticks never pile up.
  });
  std::lock_guard<std::mutex> lock(mu_);
  tickTimer_ = id;
}

void SyncEngine::loop() {
  markActivity();
  armTicker();
  // Empty until the first successful check, which only records a value to compare with.
  std::optional<std::string> lastUpdatedAt;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    busy_ = false;
    wake_.notify_all();
    wake_.wait(lock,
               [&] { return stopRequested_ || tickPending_ || syncNowPending_ || localChangePending_; });
    busy_ = true;
    if (stopRequested_) break;
    // One flag is served per round and the others stay set: with a tick and a local change both
    // pending, the server check runs first and the local pass in the next round.
    if (tickPending_) {
      tickPending_ = false;
      lock.unlock();
      // Armed before the check, so the interval does not stretch by the time a pass takes. It
      // locks mu_, hence the unlock above.
      armTicker();
      checkServer(lastUpdatedAt);
    } else if (syncNowPending_) {
      syncNowPending_ = false;
      lock.unlock();
      say(out_, "On-demand sync requested, syncing...\n");
      doSync();
    } else {
      localChangePending_ = false;
      lock.unlock();
      say(out_, "Local changes detected, syncing...\n");
      doSync();
    }
    lock.lock();
  }
  EngineClock::TimerID ticker = std::exchange(tickTimer_, 0);
  lock.unlock();
  clock_.Cancel(ticker);
  say(out_, "\nStopping watch...\n");
  updateStatus([](SyncStatus& s) { s.Running = false; });
  watcher_->Close();
  watcher_.reset();
  std::lock_guard<std::mutex> done(mu_);
  loopRunning_ = false;
  busy_ = false;
  wake_.notify_all();
}

void SyncEngine::checkServer(std::optional<std::string>& lastUpdatedAt) {
  Result<CheckResponse> check = client_.Check(projectID_);
  if (!check.ok()) {
    say(out_, "Server check error: {}\n", check.error());
  } else {
    markActivity();
    // Of the answers A, A, B only the third starts a pass.
    const bool changed = lastUpdatedAt.has_value() && *lastUpdatedAt != check->UpdatedAt;
    lastUpdatedAt = check->UpdatedAt;
    if (changed) {
      say(out_, "Server changes detected, syncing...\n");
      doSync();
    }
  }
  stallCheck();
}

bool SyncEngine::watchesDir(const std::string& path, const platform::FileInfo& info) const {
  if (info.hidden || skippedFolderName(filepath::Base(path))) return false;
  Result<std::string> rel = filepath::Rel(rootDir_, path);
  if (!rel.ok()) return false;
  return !(ignore_ && ignore_->Ignored(filepath::ToSlash(*rel) + "/"));
}

// Whether a change at `rel` (project-relative, forward slashes) may need a pass. Besides the
// bookkeeping in .vq, the trash and the folders the engine does not watch are passed over: on
// Windows their changes are reported like any other.
bool SyncEngine::eventMatters(std::string_view rel) const {
  if (rel.empty() || rel == "." || rel.starts_with("../")) return false;
  std::string_view rest = rel;
  // Tests the parent folders only: "src/.git/x" is dropped at ".git", but a file named ".env" gets
  // through. Afterwards `rest` is the last name, which the skipFiles test uses.
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    if (skippedFolderName(rest.substr(0, slash))) return false;
  }
  if (rel == ".vq" || rel == ".vq-trash") return false;
  if (std::find(skipFiles.begin(), skipFiles.end(), rest) != skipFiles.end()) return false;
  return !(ignore_ && ignore_->Ignored(rel));
}

void SyncEngine::onWatchEvent(const platform::WatchEvent& ev) {
  // Comes before the filter, so even an ignored change shows that the watcher is alive.
  markActivity();
  // A rescan is not tied to one path, so it skips the filter and always leads to a pass request.
  if (ev.kind != platform::WatchEvent::Kind::kRescan) {
    Result<std::string> rel = filepath::Rel(rootDir_, ev.path);
    if (!rel.ok() || !eventMatters(filepath::ToSlash(*rel))) return;
  }
  EngineClock::TimerID earlier;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Each event restarts the window: with a second one half a window after the first, the flag is
    // set one and a half windows after the first.
    earlier = std::exchange(debounceTimer_, 0);
  }
  clock_.Cancel(earlier);
  EngineClock::TimerID id = clock_.After(debounceWindow, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    localChangePending_ = true;
    wake_.notify_all();
  });
  std::lock_guard<std::mutex> lock(mu_);
  debounceTimer_ = id;
}

}  // namespace vq::sync
