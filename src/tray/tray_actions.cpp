// What each clickable item of the menu does.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <thread>

#include "sync/trash_batch.h"
#include "sync/trash_restore.h"
#include "tray/tray.h"
#include "version/version.h"

namespace vq::tray {

void Tray::registerHandlers() {
  using Gate = ClickTasks::Gate;
  // These act at once; every other item waits until the first passes are done.
  tasks_.Handle(
      mLogin_, [this] { signIn(); }, Gate::kOpen);
  // An item that was not offered keeps the ID -1, which is also kMenuOpenKey, so registering it
  // would clash with the menu-opened handler.
  if (mInstallCLI_ >= 0)
    tasks_.Handle(
        mInstallCLI_, [this] { installCLI(); }, Gate::kOpen);
  if (mLoginItem_ >= 0)
    tasks_.Handle(
        mLoginItem_, [this] { toggleLoginItem(); }, Gate::kOpen);
  tasks_.Handle(
      mInstallUpdate_, [this] { installUpdate(); }, Gate::kOpen);
  tasks_.Handle(
      mCheck_, [this] { checkForUpdates(); }, Gate::kOpen);

  for (size_t i = 0; i < slots_.size(); ++i)
    tasks_.Handle(
        slots_[i].mSetup, [this, i] { setUp(i); }, Gate::kHeld);
  for (const auto& group : groups_) {
    // The group is bound, not the project: after a removal the same handlers serve whatever
    // project the group holds next, so they read its fields afresh under mu_.
    ProjectState* ps = group.get();
    tasks_.Handle(
        ps->mRemove, [this, ps] { removeProject(ps); }, Gate::kHeld);
    tasks_.Handle(
        ps->mUpgrade, [this, ps] { upgrade(ps); }, Gate::kHeld);
    tasks_.Handle(
        ps->mBulkRestore, [this, ps] { restore(ps); }, Gate::kHeld);
    tasks_.Handle(
        ps->mBulkDismiss, [this, ps] { dismiss(ps); }, Gate::kHeld);
  }
  tasks_.Handle(
      mSyncNow_, [this] { syncAll(); }, Gate::kHeld);
  tasks_.Handle(
      kMenuOpenKey, [this] { menuOpened(); }, Gate::kHeld);
  // One task waits on the toggle, the account and quit, in the order of their clicks.
  tasks_.Handle(
      mToggle_, [this] { toggle(); }, Gate::kHeld, mToggle_);
  tasks_.Handle(
      mAccount_, [this] { (void)openURL(version::WebsiteURL); }, Gate::kHeld, mToggle_);
  tasks_.Handle(
      mQuit_, [this] { quit(); }, Gate::kHeld, mToggle_);
}

// Runs the login on a detached thread and polls for its result, then saves the key to the global
// config, takes it into cfg_ and refreshes the project list. On a failed login or save it returns
// with Log In still showing, so the user can try again.
void Tray::signIn() {
  std::string apiURL, env;
  {
    std::lock_guard lock(mu_);
    apiURL = cfg_.APIURL.empty() ? std::string(version::APIURLProduction) : cfg_.APIURL;
    env = cfg_.Env;
  }
  // The browser may never come back: the wait runs on a thread of its own that the tray does
  // not wait for when it quits.
  struct Outcome {
    std::mutex mu;
    std::optional<Result<auth::CallbackResult>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  auto login = opt_.login ? opt_.login : [](const std::string& url) { return auth::Login(url); };
  // Captures copies and the shared outcome but not this, because the thread may outlive the tray.
  std::thread([outcome, login, apiURL] {
    Result<auth::CallbackResult> r = login(apiURL);
    std::lock_guard lock(outcome->mu);
    outcome->result = std::move(r);
  }).detach();
  std::optional<Result<auth::CallbackResult>> result;
  while (!result) {
    {
      std::unique_lock lock(mu_);
      // The login thread does not signal wakeCv_, so the wait times out every 50 ms to look at the
      // outcome; a quit ends it sooner.
      if (wakeCv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return quitting_.load(); })) return;
    }
    std::lock_guard lock(outcome->mu);
    result = std::move(outcome->result);
  }
  if (!result->ok()) return;
  if (!auth::SaveLogin(**result, env, config::Location::kGlobal).ok()) return;
  {
    std::lock_guard lock(mu_);
    cfg_.APIKey = (*result)->APIKey;
    if (cfg_.APIURL.empty()) cfg_.APIURL = apiURL;
  }
  icon_.SetVisible(mLogin_, false);
  refreshRemote();
}

void Tray::setUp(size_t slot) {
  std::string name;
  ItemID mSetup;
  {
    std::lock_guard lock(mu_);
    if (!slots_[slot].inUse) return;
    name = slots_[slot].name;
    mSetup = slots_[slot].mSetup;
  }
  Result<std::string> dir = setupProject(name);
  if (!dir.ok()) {
    icon_.SetTitle(mSetup, "  Setup failed");
    return;
  }
  {
    std::lock_guard lock(mu_);
    AvailableSlot& s = slots_[slot];
    // The menu items are permanent, so their IDs must survive the reset; losing them would leave
    // the slot unable to show a later project.
    s = AvailableSlot{"", s.mName, s.mSetup, false};
    icon_.SetVisible(s.mName, false);
    icon_.SetVisible(s.mSetup, false);
  }
  activateSyncedSlot(name, *dir);
}

// The engine is stopped before the project is unregistered and the group cleared. After that the
// group is free for another project, and a late status from the old engine is dropped by
// setProjectStatus, which no longer finds that engine in the group.
void Tray::removeProject(ProjectState* ps) {
  std::shared_ptr<sync::SyncEngine> engine;
  std::string root;
  {
    std::lock_guard lock(mu_);
    engine = ps->engine;
    root = ps->entry.RootDir;
  }
  // An empty root marks a free group, as on a second click on Remove.
  if (root.empty()) return;
  if (engine) engine->Stop();
  (void)config::UnregisterProject(root);  // the folder and its files stay
  {
    std::lock_guard lock(mu_);
    ps->engine.reset();
    ps->entry = {};
    for (ItemID id : {ps->mName, ps->mStatus, ps->mRemove, ps->mUpgrade, ps->mBulkAlert, ps->mBulkRestore,
                      ps->mBulkDismiss}) {
      icon_.SetVisible(id, false);
    }
    ps->upgradeURL.clear();
    ps->bulkBatchID.clear();
    ps->bulkBatchReason.clear();
    bool anyEngine = false;
    for (const auto& g : groups_) anyEngine = anyEngine || g->engine != nullptr;
    // With the last engine gone the menu goes back to its empty look: no toggle, and the two hint
    // lines.
    if (!anyEngine) {
      icon_.SetVisible(mToggle_, false);
      icon_.SetVisible(mEmpty_, true);
      icon_.SetVisible(mHint_, true);
    }
  }
  recomputeBadgeBulk();
}

void Tray::upgrade(ProjectState* ps) {
  std::string url;
  {
    std::lock_guard lock(mu_);
    url = ps->upgradeURL.empty() ? std::string(version::WebsiteURL) : ps->upgradeURL;
  }
  (void)openURL(url);
}

void Tray::restore(ProjectState* ps) {
  std::string root, batchID, reason;
  std::shared_ptr<sync::SyncEngine> engine;
  {
    std::lock_guard lock(mu_);
    root = ps->entry.RootDir;
    batchID = ps->bulkBatchID;
    reason = ps->bulkBatchReason;
    engine = ps->engine;
  }
  if (batchID.empty()) return;
  // Conflict copies are not moved back; their folder is opened for the user to look at, and the
  // alert stays.
  if (reason == sync::reasonConflict) {
    (void)openURL(sync::batchDir(root, batchID));
    return;
  }
  sync::RestoreResult result;
  if (Error err = sync::RestoreBatchFiles(root, batchID, {}, result); !err.ok()) {
    fmt::print(out_, "Restore failed: {}\n", err.message());
    return;
  }
  // Files whose path is taken stay in the trash: of 12 with 2 paths taken, the line says 10
  // restored and 2 left.
  if (!result.Skipped.empty()) {
    fmt::print(out_, "Restored {} file(s) from {}; left {} in trash (a file already exists at that path)\n",
               result.Restored, batchID, result.Skipped.size());
  } else {
    fmt::print(out_, "Restored {} file(s) from {}\n", result.Restored, batchID);
  }
  refreshBulkAlert(ps);
  if (engine) engine->SyncNow();  // the restored files go back to the service
}

void Tray::dismiss(ProjectState* ps) {
  std::string root, batchID;
  {
    std::lock_guard lock(mu_);
    root = ps->entry.RootDir;
    batchID = ps->bulkBatchID;
  }
  if (batchID.empty()) return;
  (void)sync::MarkBatchReviewed(root, batchID);  // the files stay in the trash
  refreshBulkAlert(ps);
}

void Tray::syncAll() {
  {
    std::lock_guard lock(mu_);
    for (const auto& ps : groups_) {
      if (ps->engine) ps->engine->SyncNow();
    }
  }
  refreshRemote();
}

void Tray::menuOpened() {
  const TimePoint now = clock_.Now();
  {
    std::lock_guard lock(mu_);
    // A skipped opening does not move lastTraySync_: openings at 0, 3 and 6 s sync, skip and sync.
    // Check and update share one lock, so two events cannot both pass.
    if (lastTraySync_ && now - *lastTraySync_ < menuSyncInterval) return;
    lastTraySync_ = now;
  }
  syncAll();
}

// Engines are all switched the same way, going by allRunning_ and not by the state each is in. mu_
// is free while they start or stop, and a second toggle cannot slip in before the flag is written,
// because clicks in this lane run in order.
void Tray::toggle() {
  bool running;
  {
    std::lock_guard lock(mu_);
    running = allRunning_;
  }
  const std::vector<std::shared_ptr<sync::SyncEngine>> all = engines();
  if (running) {
    for (const auto& engine : all) engine->Stop();
  } else {
    for (const auto& engine : all) (void)engine->Start();
  }
  std::lock_guard lock(mu_);
  allRunning_ = !running;
  icon_.SetTitle(mToggle_, allRunning_ ? "Stop Sync" : "Start Sync");
}

void Tray::quit() {
  {
    std::lock_guard lock(mu_);
    if (quitDone_) return;
    quitDone_ = true;
  }
  // Engines stop while the icon is still up. Quit then ends the icon's loop, and Tray::Run carries
  // on with its own shutdown.
  stopAll();
  icon_.Quit();
}

void Tray::onUpdateFound() {
  setBadgeUpdate(true);
  if (std::optional<std::string> version = updater_.Available()) {
    icon_.SetTitle(mUpdate_, fmt::format("Update Available ({})", *version));
    icon_.SetVisible(mUpdate_, true);
  }
}

// Looks every five seconds until an update is both found and downloaded, each timer arming the
// next. Once the install item is visible no further timer is set.
void Tray::watchUpdateReady() {
  if (updater_.Available() && updater_.Downloaded()) {
    icon_.SetVisible(mInstallUpdate_, true);
    return;
  }
  // Without this check the chain would re-arm itself during shutdown.
  if (quitting_) return;
  const sync::EngineClock::TimerID id = clock_.After(std::chrono::seconds(5), [this] { watchUpdateReady(); });
  std::lock_guard lock(mu_);
  updateTimer_ = id;
}

void Tray::installUpdate() {
  icon_.SetTitle(mInstallUpdate_, "  Installing...");
  icon_.SetEnabled(mInstallUpdate_, false);
  // A successful installation starts the new tray, which must be able to take the instance.
  Error err = yieldInstance([this] { return updater_.Install(); });
  if (!err.ok()) {
    icon_.SetTitle(mInstallUpdate_, "  Install failed");
    icon_.SetEnabled(mInstallUpdate_, true);
  }
}

void Tray::checkForUpdates() {
  icon_.SetTitle(mCheck_, "Checking...");
  icon_.SetEnabled(mCheck_, false);
  tasks_.Spawn([this] { updater_.CheckNow(); });
  // The label comes back after two seconds whether or not the check has finished; a find is
  // reported through onUpdateFound.
  const sync::EngineClock::TimerID id = clock_.After(std::chrono::seconds(2), [this] {
    icon_.SetTitle(mCheck_, "Check for Updates");
    icon_.SetEnabled(mCheck_, true);
  });
  std::lock_guard lock(mu_);
  checkTimer_ = id;
}

void Tray::installCLI() {
  // A failure leaves the item enabled for another try.
  if (!cfg_.InstallCLI().ok()) return;
  icon_.SetTitle(mInstallCLI_, "CLI Tool Installed");
  icon_.SetEnabled(mInstallCLI_, false);
}

void Tray::toggleLoginItem() {
  bool on;
  {
    std::lock_guard lock(mu_);
    on = loginItemOn_;
  }
  if (!cfg_.SetLoginItem(!on).ok()) return;  // the check mark stays as it was
  std::lock_guard lock(mu_);
  loginItemOn_ = !on;
  icon_.SetChecked(mLoginItem_, loginItemOn_);
}

}  // namespace vq::tray
