// SyncEngine: keeps one project folder in sync continuously. It runs a pass at start, again one
// second after local changes settle, when the service reports that the project changed (checked
// every minute), and on request; it retries after a while when another machine holds the
// service's sync lock, runs no more passes once the project is gone for this account, and warns
// when it has seen no sign of life for three minutes. Observers see a SyncStatus through a
// callback and through the project's status file in the per-user folder.
//
// Thread-safety: every public method may be called from any thread, apart from the status
// callback, which may call Status() but nothing else of the engine. One mutex guards the status,
// the callback and the loop's signals, and is never held while the callback or a pass runs.
// Passes of one engine never overlap: they run on the loop's thread, or inside Start. Work runs
// on the caller of Start (the first pass), the loop's thread (later passes and server checks),
// the watcher's thread (local changes) and the clock's timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "base/timestamp.h"
#include "platform/file_watcher.h"
#include "sync/client.h"
#include "sync/engine_clock.h"
#include "sync/ignore.h"
#include "sync/progress.h"
#include "sync/run.h"

namespace vq::sync {

inline constexpr std::chrono::seconds checkInterval{60};
inline constexpr std::chrono::seconds debounceWindow{1};
inline constexpr std::chrono::seconds stallThreshold{180};
inline constexpr std::chrono::seconds deferralRetry{3};

struct SyncStatus {
  bool Running = false;  // the engine is started and its loop runs
  std::string Project;
  std::string RootDir;
  std::optional<TimePoint> LastSyncAt;  // end of the last pass, successful or not
  std::string LastError;                // of the last failed pass or of a stall
  int FilesPushed = 0;                  // counts of the last successful pass
  int FilesPulled = 0;
  int Merged = 0;
  int Displaced = 0;
  std::optional<SyncProgress> Progress;  // only while a pass runs
  std::string UpgradeURL;                // from a plan-required refusal, until the next success

  bool operator==(const SyncStatus&) const = default;
};

// One pass over a project: Run, or a stand-in of a test's.
using PassFunc =
    std::function<Result<SyncResult>(const std::string& rootDir, std::string_view projectName, Client& client,
                                     bool dev, const ProgressFunc& progress, std::ostream& out)>;

using WatcherFactory = std::function<Result<std::unique_ptr<platform::FileWatcher>>(
    platform::FileWatcher::EventFunc, platform::FileWatcher::ErrorFunc)>;

// What an engine uses besides its project; everything has a default.
struct EngineOptions {
  EngineClock* clock = nullptr;    // systemClock() when null; must outlive the engine
  PassFunc pass;                   // Run when empty
  WatcherFactory watcher;          // platform::FileWatcher::Create when empty
  std::ostream* out = &std::cout;  // progress of passes and the engine's notices
  std::ostream* err = &std::cerr;  // the stall warning
};

class SyncEngine {
 public:
  SyncEngine(std::string rootDir, std::string projectName, Client client, bool dev,
             EngineOptions options = {});
  // Stops the engine when it runs.
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Sets or replaces the callback that receives a copy of the status after every change.
  void OnStatusChange(std::function<void(const SyncStatus&)> fn);
  SyncStatus Status();

  // Takes the local lock, asks the service about the project, runs the first pass, starts
  // watching the folder and the loop. Returns once the loop runs, or with the reason it could
  // not start ("engine already running", the local lock's refusal, the service's answer, "failed
  // to create watcher: ...", "failed to watch directories: ..."); a failed start may be retried.
  Error Start();
  // Asks for a pass as soon as the loop is free; requests made while one waits are one request.
  // Does nothing before the first Start.
  void SyncNow();
  // Stops a started engine, after a running pass has finished; releases the local lock and
  // deletes the status file. Does nothing when not started.
  void Stop();
  // Start, then wait for Ctrl+C or a request to terminate, then Stop. Interrupts that come during
  // the first pass are held until it ends. Returns Start's error.
  Error RunBlocking();

  // Blocks until the loop has no trigger waiting and runs no pass or check: for callers that
  // drive the engine's clock by hand and look at the outcome of what they triggered.
  void WaitIdle();

 private:
  void updateStatus(const std::function<void(SyncStatus&)>& change);
  void startFailed(const std::string& message);
  void cancelTimers();
  void doSync();
  void markActivity();
  void stallCheck();
  void loop();
  void checkServer(std::optional<std::string>& lastUpdatedAt);
  void onWatchEvent(const platform::WatchEvent& ev);
  bool watchesDir(const std::string& path, const platform::FileInfo& info) const;
  bool eventMatters(std::string_view rel) const;
  void armTicker();

  const std::string rootDir_;
  const std::string projectName_;
  Client client_;  // used by passes and checks, which never overlap
  const bool dev_;
  EngineClock& clock_;
  PassFunc pass_;
  WatcherFactory makeWatcher_;
  std::ostream& out_;
  std::ostream& err_;

  std::mutex startMu_;                 // serialises Start and Stop
  std::string projectID_;              // from the start's probe, for server checks
  std::optional<IgnoreRules> ignore_;  // read at start, fixed while the engine runs
  std::unique_ptr<platform::FileWatcher> watcher_;
  std::thread loop_;

  std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  SyncStatus status_;
  std::function<void(const SyncStatus&)> onChange_;
  bool started_ = false;         // between a successful Start (or its attempt) and Stop
  bool stopRequested_ = false;   // the loop should end
  bool syncNowEnabled_ = false;  // the first Start made the on-demand queue
  bool syncNowPending_ = false;
  bool localChangePending_ = false;
  bool tickPending_ = false;
  bool loopRunning_ = false;
  bool busy_ = false;  // the loop handles a trigger
  TimePoint lastActivityAt_{};
  bool stallReported_ = false;
  bool halted_ = false;
  EngineClock::TimerID debounceTimer_ = 0;
  EngineClock::TimerID tickTimer_ = 0;
  EngineClock::TimerID deferralTimer_ = 0;
};

}  // namespace vq::sync
