// The tray app: an icon in the notification area whose menu lists every registered project with
// a live status line, offers the account's projects that are not on this machine yet, raises
// trash alerts, and holds the global actions (sign in, stop or start all syncs, sync now,
// updates, quit). It runs one background sync engine per project. `Tomekeep` and `vq app` both
// run it through Run.
//
// The menu is built once; afterwards items are only shown, hidden, retitled, enabled and
// disabled, so its layout is fixed for the life of the process: a group of seven items per
// registered project and 20 spare groups, the fixed items, 20 slots for available projects, and
// the global items.
//
// Thread-safety: Run blocks its caller (the icon's loop runs there); the click handlers, the
// periodic task, the engines and the initial fetch run on threads of their own. One mutex guards
// the project groups and the slots and is never held across an engine's start or stop or a
// network call; the icon's badge has a mutex of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "auth/login.h"
#include "config/config.h"
#include "config/registry.h"
#include "httpx/client.h"
#include "platform/tray_icon.h"
#include "protocol/sync_wire.h"
#include "sync/engine.h"
#include "tray/click_tasks.h"
#include "tray/icons.h"
#include "tray/locked_stream.h"
#include "tray/merge.h"
#include "tray/self_update.h"

namespace vq::tray {

inline constexpr int maxAvailableSlots = 20;
inline constexpr char kTooltip[] = "Tomekeep";
inline constexpr char kAlreadyRunning[] = "Tomekeep is already running.";
// Waits of the periodic task: status lines, and the refresh against the service.
inline constexpr std::chrono::seconds statusRefreshInterval{30};
inline constexpr std::chrono::seconds remoteRefreshInterval{60};
// Opening the menu syncs everything at most this often.
inline constexpr std::chrono::seconds menuSyncInterval{5};

// What the caller hands to Run.
struct Config {
  bool NoSync = false;  // create the engines but start them only through the toggle item
  // The command-line tool's folder on the user's PATH (both or neither given).
  std::function<bool()> CLIInstalled;
  std::function<Error()> InstallCLI;
  // Start at login (both or neither given).
  std::function<bool()> LoginItemInstalled;
  std::function<Error(bool)> SetLoginItem;
  // The signed-in account: its key, API base address and environment; all empty when nobody is
  // signed in.
  std::string APIKey;
  std::string APIURL;
  std::string Env;
};

// What this tray works with besides its Config; every member but `icon` has a default.
struct Options {
  platform::TrayIcon* icon = nullptr;                // must outlive the tray
  SelfUpdate* updater = nullptr;                     // NotBuiltUpdate when null
  sync::EngineClock* clock = nullptr;                // the system clock when null
  std::optional<Taskbar> taskbar;                    // platform::TaskbarIsLight when unset
  std::ostream* out = &std::cout;                    // engines' notices, restore reports
  std::ostream* err = &std::cerr;                    // failed engine starts, the stall warning
  std::function<Error(const std::string&)> openURL;  // platform::OpenURL when empty
  std::function<Result<auth::CallbackResult>(const std::string& apiURL)> login;  // auth::Login
  // A desktop notification for a new trash alert; none when empty.
  std::function<void(const std::string& title, const std::string& body)> notify;
  // Adjusts every API client the tray makes (tests shorten its retries).
  std::function<void(httpx::Client&)> tuneClient;
  sync::WatcherFactory watcher;  // the platform's file watcher when empty
  sync::PassFunc pass;           // the sync run when empty (tests stand in their own)
};

// Runs the tray until the user quits it. When another instance runs, prints kAlreadyRunning to
// `options.err` and returns at once, with no error. An error when the icon cannot be made or
// shown.
Error Run(const Config& cfg, Options options);

// Releases the single-instance lock, runs `fn`, and takes the lock again if it was held.
Error yieldInstance(const std::function<Error()>& fn);

class Tray {
 public:
  Tray(Config cfg, Options options);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Builds the menu, starts the engines and runs the icon's loop until Quit; then stops every
  // engine. Returns the icon's error when it could not be shown.
  Error Run();

  // For tests and benchmarks: blocks until the start (the engines' first passes) is done, and
  // until nothing the tray or its engines were asked to do is still running.
  void WaitStarted();
  void WaitIdle();

 private:
  using ItemID = platform::TrayIcon::ItemID;
  static constexpr ClickTasks::Key kMenuOpenKey = -1;  // the lane of the menu-opened events

  struct ProjectState {
    config::ProjectEntry entry;
    std::shared_ptr<sync::SyncEngine> engine;  // none while the group is free
    config::Config cfg;
    ItemID mName = -1, mStatus = -1, mBulkAlert = -1, mBulkRestore = -1, mBulkDismiss = -1, mUpgrade = -1,
           mRemove = -1;
    std::string upgradeURL;
    std::string bulkBatchID, bulkBatchReason;
    std::string notifiedBatchID;
  };
  struct AvailableSlot {
    std::string name;
    ItemID mName = -1, mSetup = -1;
    bool inUse = false;
  };

  // Building and starting (tray.cpp).
  void ready();
  void startUp();
  void addGroup(std::unique_ptr<ProjectState> ps);
  std::shared_ptr<sync::SyncEngine> newEngine(const config::ProjectEntry& entry, const config::Config& cfg);
  httpx::Client newAPIClient(const std::string& apiURL, const std::string& apiKey) const;
  void watchStatus(ProjectState* ps, const std::shared_ptr<sync::SyncEngine>& engine);
  void setProjectStatus(ProjectState* ps, const sync::SyncEngine* engine, const sync::SyncStatus& s);
  std::string nameLine(const config::ProjectEntry& entry, const config::Config& cfg) const;
  std::vector<std::shared_ptr<sync::SyncEngine>> engines();
  void stopAll();

  // Alerts and the badge (tray_alerts.cpp).
  void refreshBulkAlert(ProjectState* ps);
  void recomputeBadgeBulk();
  void setBadgeUpdate(bool on);
  void setBadgeBulk(bool on);
  void applyIcon();  // iconMu_ held

  // The account's projects (tray_remote.cpp).
  std::optional<std::vector<protocol::RemoteProject>> fetchRemoteProjectsWithRetry(int attempts,
                                                                                   const std::string& apiURL,
                                                                                   const std::string& apiKey);
  void initialFetch();
  void refreshRemote();
  void updateAvailableSlots(const std::vector<MergedProject>& merged);  // mu_ held
  std::vector<config::ProjectEntry> activeEntries();                    // mu_ held
  void activateSyncedSlot(const std::string& projectName, const std::string& rootDir);
  void schedulePeriodic();
  void armTimer(sync::EngineClock::TimerID& slot, std::chrono::nanoseconds every, std::function<void()> fn);
  void cancelTimers();
  void refreshSyncedLines();
  bool sleepFor(std::chrono::nanoseconds d);  // false when the tray is quitting

  // Click handlers (tray_actions.cpp).
  void registerHandlers();
  void signIn();
  void setUp(size_t slot);
  void removeProject(ProjectState* ps);
  void upgrade(ProjectState* ps);
  void restore(ProjectState* ps);
  void dismiss(ProjectState* ps);
  void syncAll();
  void menuOpened();
  void toggle();
  void quit();
  void installUpdate();
  void checkForUpdates();
  void onUpdateFound();
  void watchUpdateReady();
  void installCLI();
  void toggleLoginItem();
  Error openURL(const std::string& target);

  Config cfg_;  // APIKey and APIURL change on sign-in, under mu_
  Options opt_;
  LockedStream out_;
  LockedStream err_;
  platform::TrayIcon& icon_;
  NotBuiltUpdate notBuilt_;
  SelfUpdate& updater_;
  sync::EngineClock& clock_;
  IconPair icons_;
  ClickTasks tasks_;
  std::atomic<bool> quitting_{false};

  std::mutex mu_;  // guards everything below up to iconMu_
  std::condition_variable startedCv_;
  std::condition_variable wakeCv_;  // sleepFor's timers, and quitting
  bool started_ = false;
  std::vector<std::unique_ptr<ProjectState>> groups_;  // registered ones first, then the spares
  std::vector<AvailableSlot> slots_;
  bool allRunning_ = true;
  std::optional<TimePoint> lastTraySync_;
  bool quitDone_ = false;
  // The periodic task's two tickers, the update-ready watcher, and the revert of "Checking...".
  sync::EngineClock::TimerID statusTimer_ = 0, remoteTimer_ = 0, updateTimer_ = 0, checkTimer_ = 0;
  ItemID mEmpty_ = -1, mHint_ = -1, mLogin_ = -1, mToggle_ = -1, mAccount_ = -1, mInstallCLI_ = -1,
         mLoginItem_ = -1, mUpdate_ = -1, mInstallUpdate_ = -1, mCheck_ = -1, mSyncNow_ = -1, mQuit_ = -1;
  bool loginItemOn_ = false;

  std::mutex iconMu_;
  bool badgeUpdate_ = false;
  bool badgeBulk_ = false;
  std::string iconShown_;
};

}  // namespace vq::tray
