/*
 * Builds the tray's menu, starts the sync engines of the registered projects and shuts everything
 * down again. The free function Run takes the single-instance lock, and a Tray then blocks in its
 * icon's loop, which calls ready to create the items and hand the slow part to startUp on a task.
 * Engines report back through watchStatus into setProjectStatus, which turns a status into menu
 * text. mu_ guards the project groups, so the code here copies engines out under it and starts or
 * stops them after letting go. Shutdown closes the tasks, cancels the timers and then stops the
 * engines.
 */
#include "tray/tray.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/text.h"
#include "platform/open_url.h"
#include "platform/single_instance.h"
#include "sync/client.h"
#include "sync/device_identity.h"
#include "tray/status_text.h"
#include "version/version.h"

namespace vq::tray {
namespace {

// The product website's host name, for the hint line.
std::string websiteHost() {
  std::string_view url = version::WebsiteURL;
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace

// The lock is given up so that fn can start a process that takes it. If that process holds it by
// the time fn returns, taking it again fails and the result is ignored; the caller gets fn's error
// either way.
Error yieldInstance(const std::function<Error()>& fn) {
  const bool held = platform::HoldsInstance();
  platform::ReleaseInstance();
  Error err = fn();
  if (held) (void)platform::AcquireInstance();
  return err;
}

Error Run(const Config& cfg, Options options) {
  if (!platform::AcquireInstance()) {
    fmt::print(*options.err, "{}\n", kAlreadyRunning);
    return Error();
  }
  Error err;
  std::unique_ptr<platform::TrayIcon> icon;
  if (options.icon == nullptr) {
    Result<std::unique_ptr<platform::TrayIcon>> made = platform::TrayIcon::Create();
    if (made.ok()) {
      icon = std::move(made).value();
      options.icon = icon.get();
    } else {
      err = made.error();
    }
  }
  if (options.icon != nullptr) {
    // The tray is destroyed at the end of this block, so its engines are told to stop before the
    // instance lock is released below.
    Tray tray(cfg, std::move(options));
    err = tray.Run();
  }
  platform::ReleaseInstance();
  return err;
}

// options is moved into opt_, so the later initialisers read opt_ instead. Members are set up in
// the order the class declares them, so opt_ must stay ahead of those that depend on it.
Tray::Tray(Config cfg, Options options)
    : cfg_(std::move(cfg)),
      opt_(std::move(options)),
      out_(*opt_.out),
      err_(*opt_.err),
      icon_(*opt_.icon),
      updater_(opt_.updater != nullptr ? *opt_.updater : notBuilt_),
      clock_(opt_.clock != nullptr ? *opt_.clock : sync::systemClock()),
      icons_(iconsFor(opt_.taskbar.value_or(platform::TaskbarIsLight() ? Taskbar::kLight : Taskbar::kDark))) {
  allRunning_ = !cfg_.NoSync;
}

// Run has done the same by the time it returns; this covers a tray that is destroyed without
// having run. Engines and tasks use the tray's members, so they have to end before those go.
Tray::~Tray() {
  quitting_ = true;
  tasks_.Close();
  cancelTimers();
  stopAll();
}

Error Tray::Run() {
  Error err = icon_.Run([this] { ready(); });
  {
    // Setting the flag and notifying under mu_ leaves no gap: a waiter on wakeCv_ either sees
    // quitting_ in its check or is woken.
    std::lock_guard lock(mu_);
    quitting_ = true;
    wakeCv_.notify_all();
  }
  tasks_.Close();
  cancelTimers();
  stopAll();
  {
    std::lock_guard lock(mu_);
    // When the icon could not be shown, startUp may not have run, and WaitStarted would block for
    // good without this.
    started_ = true;
    startedCv_.notify_all();
  }
  return err;
}

void Tray::WaitStarted() {
  std::unique_lock lock(mu_);
  startedCv_.wait(lock, [&] { return started_; });
}

void Tray::WaitIdle() {
  WaitStarted();
  for (;;) {
    // Tasks and engines feed each other: restoring a batch, for one, asks an engine to sync. One
    // wait on each is not enough, so the loop ends only when no task was started during a round.
    const uint64_t before = tasks_.Started();
    tasks_.Wait();
    for (const auto& engine : engines()) engine->WaitIdle();
    tasks_.Wait();
    if (tasks_.Started() == before) return;
  }
}

std::string Tray::nameLine(const config::ProjectEntry& entry, const config::Config& cfg) const {
  return cfg.Env == "dev" ? entry.Name + " (dev)" : entry.Name;
}

httpx::Client Tray::newAPIClient(const std::string& apiURL, const std::string& apiKey) const {
  httpx::Client api = httpx::NewClient(apiURL, apiKey);
  api.MaxAttempts = 5;
  api.BaseBackoff = std::chrono::seconds(1);
  api.MaxTotalWait = std::chrono::seconds(120);
  if (opt_.tuneClient) opt_.tuneClient(api);
  return api;
}

std::shared_ptr<sync::SyncEngine> Tray::newEngine(const config::ProjectEntry& entry,
                                                  const config::Config& cfg) {
  httpx::Client api = newAPIClient(config::APIURLForEnv(cfg.Env), cfg.APIKey);
  api.ClientKind = "tray";
  sync::Client client = sync::NewClient(std::move(api));
  client.Holder = sync::syncHolderLabel();
  sync::EngineOptions options;
  options.clock = &clock_;
  options.watcher = opt_.watcher;
  options.pass = opt_.pass;
  options.out = &out_;
  options.err = &err_;
  return std::make_shared<sync::SyncEngine>(entry.RootDir, entry.Name, std::move(client), cfg.Env == "dev",
                                            std::move(options));
}

void Tray::addGroup(std::unique_ptr<ProjectState> ps) {
  // An empty ProjectState makes a spare group: the same seven items, all hidden, to be filled in
  // later.
  const bool inUse = ps->engine != nullptr;
  ps->mName = icon_.AddItem(inUse ? nameLine(ps->entry, ps->cfg) : "", "");
  icon_.SetEnabled(ps->mName, false);
  ps->mStatus = icon_.AddItem(inUse ? (cfg_.NoSync ? "  Paused" : "  Starting...") : "", "");
  icon_.SetEnabled(ps->mStatus, false);
  ps->mBulkAlert = icon_.AddItem("", "");
  icon_.SetEnabled(ps->mBulkAlert, false);
  ps->mBulkRestore = icon_.AddItem("  Restore them", "Move trashed files back to their original locations");
  ps->mBulkDismiss = icon_.AddItem("  Dismiss", "Stop showing this alert (files stay in trash)");
  ps->mUpgrade = icon_.AddItem("  Upgrade...", "Open billing to upgrade your plan");
  ps->mRemove = icon_.AddItem("  Remove", "Remove this project from Tomekeep");
  for (ItemID id : {ps->mBulkAlert, ps->mBulkRestore, ps->mBulkDismiss, ps->mUpgrade, ps->mRemove}) {
    icon_.SetVisible(id, false);
  }
  if (!inUse) {
    icon_.SetVisible(ps->mName, false);
    icon_.SetVisible(ps->mStatus, false);
  }
  // Handlers and status callbacks hold raw ProjectState pointers; the unique_ptr keeps the address
  // the same while the vector grows.
  groups_.push_back(std::move(ps));
}

void Tray::ready() {
  {
    std::lock_guard lock(iconMu_);
    applyIcon();
  }
  icon_.SetTooltip(kTooltip);

  std::lock_guard lock(mu_);
  const std::vector<config::ProjectEntry> registry = config::LoadProjects().value_or({});
  for (const config::ProjectEntry& entry : registry) {
    Result<config::Config> projectCfg = config::LoadForProject(entry.RootDir);
    if (!projectCfg.ok()) continue;  // left out of the menu
    auto ps = std::make_unique<ProjectState>();
    ps->entry = entry;
    ps->cfg = *projectCfg;
    ps->engine = newEngine(entry, ps->cfg);
    addGroup(std::move(ps));
  }
  for (int i = 0; i < maxAvailableSlots; ++i) addGroup(std::make_unique<ProjectState>());

  const bool listEmpty = registry.empty() && !cfg_.APIKey.empty();
  mEmpty_ = icon_.AddItem("No projects", "");
  mHint_ = icon_.AddItem("Create a project at " + websiteHost(), "");
  for (ItemID id : {mEmpty_, mHint_}) {
    icon_.SetEnabled(id, false);
    icon_.SetVisible(id, listEmpty);
  }
  mLogin_ = icon_.AddItem("Log In...", "Log in to Tomekeep");
  icon_.SetVisible(mLogin_, cfg_.APIKey.empty());
  icon_.AddSeparator();
  for (int i = 0; i < maxAvailableSlots; ++i) {
    AvailableSlot slot;
    slot.mName = icon_.AddItem("", "");
    icon_.SetEnabled(slot.mName, false);
    slot.mSetup = icon_.AddItem("", "");
    icon_.SetVisible(slot.mName, false);
    icon_.SetVisible(slot.mSetup, false);
    slots_.push_back(std::move(slot));
  }
  icon_.AddSeparator();
  mToggle_ = icon_.AddItem(allRunning_ ? "Stop Sync" : "Start Sync", "Start or stop all syncs");
  icon_.SetVisible(mToggle_, !registry.empty());
  mAccount_ = icon_.AddItem("Open Tomekeep", "Open your account in browser");
  icon_.AddSeparator();
  if (cfg_.CLIInstalled && cfg_.InstallCLI && !cfg_.CLIInstalled()) {
    mInstallCLI_ = icon_.AddItem("Install CLI Tool...", "Install the vq command-line tool");
  }
  if (cfg_.LoginItemInstalled && cfg_.SetLoginItem) {
    mLoginItem_ = icon_.AddItem("Start on Login", "Automatically start Tomekeep when you log in",
                                platform::TrayIcon::ItemKind::kCheck);
    loginItemOn_ = cfg_.LoginItemInstalled();
    icon_.SetChecked(mLoginItem_, loginItemOn_);
  }
  mUpdate_ = icon_.AddItem("", "");
  icon_.SetEnabled(mUpdate_, false);
  icon_.SetVisible(mUpdate_, false);
  mInstallUpdate_ = icon_.AddItem("  Install and Restart", "Install the update and restart Tomekeep");
  icon_.SetVisible(mInstallUpdate_, false);
  mCheck_ = icon_.AddItem("Check for Updates", "Check for a new version of Tomekeep");
  mSyncNow_ = icon_.AddItem("Sync Now", "Sync all projects right now");
  icon_.AddSeparator();
  mQuit_ = icon_.AddItem("Quit", "Quit Tomekeep");

  // Subscribed before startUp is spawned, so the first status of an engine is not missed.
  for (const auto& ps : groups_) {
    if (ps->engine) watchStatus(ps.get(), ps->engine);
  }
  registerHandlers();
  icon_.OnClick([this](ItemID id) { tasks_.Click(id); });
  icon_.OnMenuOpen([this] { tasks_.Click(kMenuOpenKey); });
  // Starting engines here would hold up the icon's loop. ready keeps mu_ until it returns, so the
  // new task waits at its first use of mu_ until the menu is complete.
  tasks_.Spawn([this] { startUp(); });
}

void Tray::startUp() {
  updater_.Start([this] { onUpdateFound(); });
  watchUpdateReady();

  if (!cfg_.NoSync) {
    // Copied out so that mu_ is free while engines start, since their status callbacks take it in
    // setProjectStatus; the shared_ptr keeps an engine alive meanwhile.
    std::vector<std::pair<std::string, std::shared_ptr<sync::SyncEngine>>> toStart;
    {
      std::lock_guard lock(mu_);
      for (const auto& ps : groups_) {
        if (ps->engine) toStart.emplace_back(ps->entry.Name, ps->engine);
      }
    }
    for (const auto& [name, engine] : toStart) {
      if (quitting_) break;
      if (Error err = engine->Start(); !err.ok()) {
        fmt::print(err_, "Failed to start sync engine for {}: {}\n", Quote(name), err.message());
      }
    }
  }
  bool signedIn;
  {
    std::lock_guard lock(mu_);
    signedIn = !cfg_.APIKey.empty() && !cfg_.APIURL.empty();
  }
  if (signedIn) tasks_.Spawn([this] { initialFetch(); });

  std::vector<ProjectState*> inUse;
  {
    std::lock_guard lock(mu_);
    for (const auto& ps : groups_) {
      if (ps->engine) inUse.push_back(ps.get());
    }
  }
  for (ProjectState* ps : inUse) refreshBulkAlert(ps);
  schedulePeriodic();
  tasks_.ArmAll();
  std::lock_guard lock(mu_);
  started_ = true;
  startedCv_.notify_all();
}

void Tray::watchStatus(ProjectState* ps, const std::shared_ptr<sync::SyncEngine>& engine) {
  // Only compared, never followed. Capturing the shared_ptr instead would make the engine own a
  // callback that owns the engine, and it could not be freed while subscribed.
  const sync::SyncEngine* e = engine.get();
  engine->OnStatusChange([this, ps, e](const sync::SyncStatus& s) {
    setProjectStatus(ps, e, s);
    refreshBulkAlert(ps);
  });
}

void Tray::setProjectStatus(ProjectState* ps, const sync::SyncEngine* engine, const sync::SyncStatus& s) {
  const StatusView view = statusView(s, clock_.Now());
  std::lock_guard lock(mu_);
  if (ps->engine.get() != engine) return;  // the group has moved on to another project
  // A view without a link keeps the last one, for the Upgrade item to open.
  if (view.upgradeURL) ps->upgradeURL = *view.upgradeURL;
  icon_.SetTitle(ps->mStatus, view.line);
  if (view.showRemove) icon_.SetVisible(ps->mRemove, *view.showRemove);
  if (view.showUpgrade) icon_.SetVisible(ps->mUpgrade, *view.showUpgrade);
}

std::vector<std::shared_ptr<sync::SyncEngine>> Tray::engines() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<sync::SyncEngine>> all;
  for (const auto& ps : groups_) {
    if (ps->engine) all.push_back(ps->engine);
  }
  return all;
}

void Tray::stopAll() {
  // engines() returns copies, so Stop runs without mu_, which a status callback may be waiting
  // for.
  for (const auto& engine : engines()) engine->Stop();
}

Error Tray::openURL(const std::string& target) {
  return opt_.openURL ? opt_.openURL(target) : platform::OpenURL(target);
}

}  // namespace vq::tray
