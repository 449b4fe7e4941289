// The account's projects in the menu: the initial fetch, the refresh against the service, the
// available slots and the spare groups they fill; and the tray's timers.
#include <fmt/format.h>

#include <map>
#include <set>

#include "base/unicode.h"
#include "sync/client.h"
#include "tray/status_text.h"
#include "tray/tray.h"

namespace vq::tray {

// Waits on the tray's clock rather than on real time and returns false when the tray is quitting.
// The timer sets the flag under mu_ and wakes the waiter; the wait also ends on quitting_. The
// caller must not hold mu_.
bool Tray::sleepFor(std::chrono::nanoseconds d) {
  // Shared with the callback, so the flag stays valid if the callback runs as this call returns.
  auto fired = std::make_shared<bool>(false);
  const sync::EngineClock::TimerID id = clock_.After(d, [this, fired] {
    std::lock_guard lock(mu_);
    *fired = true;
    wakeCv_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    wakeCv_.wait(lock, [&] { return *fired || quitting_; });
  }
  clock_.Cancel(id);
  return !quitting_;
}

// Three attempts wait 2 s and then 4 s between them; a single attempt never waits. An empty
// optional means that no try succeeded or that the tray began to quit during a wait.
std::optional<std::vector<protocol::RemoteProject>> Tray::fetchRemoteProjectsWithRetry(
    int attempts, const std::string& apiURL, const std::string& apiKey) {
  const sync::Client client = sync::NewClient(newAPIClient(apiURL, apiKey));
  std::chrono::nanoseconds wait = std::chrono::seconds(2);
  for (int i = 0; i < attempts; ++i) {
    Result<protocol::ListProjectsResponse> listed = client.ListProjects();
    if (listed.ok()) return std::move(listed->Projects);
    // No wait after the last try: nothing would follow it.
    if (i + 1 == attempts || !sleepFor(wait)) break;
    wait *= 2;
  }
  return std::nullopt;
}

// Needs mu_ held by the caller. A group without an engine is a spare one and is left out.
std::vector<config::ProjectEntry> Tray::activeEntries() {
  std::vector<config::ProjectEntry> entries;
  for (const auto& ps : groups_) {
    if (ps->engine) entries.push_back(ps->entry);
  }
  return entries;
}

// The synced projects of a merge that have no group yet: their folders were just registered.
static std::vector<MergedProject> withoutGroup(const std::vector<MergedProject>& merged,
                                               const std::vector<config::ProjectEntry>& active) {
  // Compares folders rather than names, because activateSyncedSlot also looks for an existing
  // group by its folder.
  std::set<std::string> roots;
  for (const config::ProjectEntry& e : active) roots.insert(e.RootDir);
  std::vector<MergedProject> fresh;
  for (const MergedProject& m : merged) {
    if (m.Status == StatusSynced && !roots.contains(m.RootDir)) fresh.push_back(m);
  }
  return fresh;
}

void Tray::initialFetch() {
  std::string apiURL, apiKey;
  {
    std::lock_guard lock(mu_);
    apiURL = cfg_.APIURL;
    apiKey = cfg_.APIKey;
  }
  std::optional<std::vector<protocol::RemoteProject>> remote =
      fetchRemoteProjectsWithRetry(3, apiURL, apiKey);
  if (!remote || remote->empty()) return;
  std::vector<MergedProject> fresh;
  {
    std::lock_guard lock(mu_);
    const std::vector<config::ProjectEntry> active = activeEntries();
    const std::vector<MergedProject> merged = mergeProjects(active, *remote);
    fresh = withoutGroup(merged, active);
    updateAvailableSlots(merged);
  }
  // activateSyncedSlot takes mu_ itself, so it runs after the lock is given back.
  for (const MergedProject& m : fresh) activateSyncedSlot(m.Name, m.RootDir);
}

// Works in steps so that no request runs under mu_: group the projects by backend, fetch each
// list, mark what is missing, stop those engines, then write their lines again. Projects with the
// same address and key share one request.
void Tray::refreshRemote() {
  struct Backend {
    std::vector<ProjectState*> states;
    // Left unset when the request fails, so that an unreachable service does not make its projects
    // look deleted.
    std::optional<std::set<std::string>> names;
  };
  std::map<std::pair<std::string, std::string>, Backend> backends;  // by API address and key
  std::string trayURL, trayKey;
  {
    std::lock_guard lock(mu_);
    for (const auto& ps : groups_) {
      if (!ps->engine || ps->cfg.APIKey.empty()) continue;
      backends[{config::APIURLForEnv(ps->cfg.Env), ps->cfg.APIKey}].states.push_back(ps.get());
    }
    trayURL = cfg_.APIURL;
    trayKey = cfg_.APIKey;
  }
  for (auto& [key, backend] : backends) {
    const sync::Client client = sync::NewClient(newAPIClient(key.first, key.second));
    Result<protocol::ListProjectsResponse> listed = client.ListProjects();
    if (!listed.ok()) continue;
    std::set<std::string> names;
    for (const protocol::RemoteProject& p : listed->Projects) names.insert(ToLower(p.Name));
    // A checkout of a shared project syncs under its "@owner/project" reference.
    for (const protocol::SharedProject& p : listed->Shared) names.insert(ToLower(p.Ref));
    backend.names = std::move(names);
  }
  std::optional<std::vector<protocol::RemoteProject>> trayList;
  if (!trayKey.empty() && !trayURL.empty()) trayList = fetchRemoteProjectsWithRetry(1, trayURL, trayKey);

  std::vector<std::pair<ProjectState*, std::shared_ptr<sync::SyncEngine>>> notFound;
  std::vector<MergedProject> fresh;
  {
    std::lock_guard lock(mu_);
    for (auto& [key, backend] : backends) {
      if (!backend.names) continue;
      for (ProjectState* ps : backend.states) {
        if (!ps->engine || backend.names->contains(ToLower(ps->entry.Name))) continue;
        icon_.SetTitle(ps->mStatus, "  Project not found");
        icon_.SetVisible(ps->mRemove, true);
        // Holding the engine keeps it alive for the stop and lets the last step tell whether the
        // group still has the same one.
        notFound.emplace_back(ps, ps->engine);
      }
    }
    if (trayList && !trayList->empty()) {
      const std::vector<config::ProjectEntry> active = activeEntries();
      const std::vector<MergedProject> merged = mergeProjects(active, *trayList);
      // A folder the merge has just registered gets its group now, as at the first fetch,
      // rather than being registered and shown nowhere until the next start.
      fresh = withoutGroup(merged, active);
      updateAvailableSlots(merged);
    }
  }
  for (const auto& [ps, engine] : notFound) engine->Stop();
  {
    // The stop's own status change said "Paused"; the line keeps the reason instead.
    std::lock_guard lock(mu_);
    for (const auto& [ps, engine] : notFound) {
      if (ps->engine == engine) icon_.SetTitle(ps->mStatus, "  Project not found");
    }
  }
  for (const MergedProject& m : fresh) activateSyncedSlot(m.Name, m.RootDir);
}

// Needs mu_ held. Slots whose project is no longer available are freed first, so a new name can
// take the place in the same call. A project already offered keeps its slot and its text; with
// every slot taken, further names wait until a later call finds one free.
void Tray::updateAvailableSlots(const std::vector<MergedProject>& merged) {
  std::set<std::string> available;
  for (const MergedProject& m : merged) {
    if (m.Status == StatusAvailable) available.insert(m.Name);
  }
  for (AvailableSlot& slot : slots_) {
    if (!slot.inUse || available.contains(slot.name)) continue;
    slot = AvailableSlot{"", slot.mName, slot.mSetup, false};
    icon_.SetVisible(slot.mName, false);
    icon_.SetVisible(slot.mSetup, false);
  }
  for (const MergedProject& m : merged) {
    if (m.Status != StatusAvailable) continue;
    bool offered = false;
    AvailableSlot* free = nullptr;
    for (AvailableSlot& slot : slots_) {
      if (slot.inUse && slot.name == m.Name) offered = true;
      if (!slot.inUse && free == nullptr) free = &slot;
    }
    if (offered || free == nullptr) continue;
    free->inUse = true;
    free->name = m.Name;
    icon_.SetTitle(free->mName, m.Name);
    icon_.SetTitle(free->mSetup, "  Set Up...");
    icon_.SetVisible(free->mName, true);
    icon_.SetVisible(free->mSetup, true);
  }
  bool any = false;
  for (const AvailableSlot& slot : slots_) any = any || slot.inUse;
  for (const auto& ps : groups_) any = any || ps->engine != nullptr;
  icon_.SetVisible(mEmpty_, !any);
  icon_.SetVisible(mHint_, !any);
}

// Reads the credentials and builds the engine before taking mu_, then claims the first group
// without an engine. On unreadable credentials, a folder that already has a group or no spare
// group it returns with the menu unchanged.
void Tray::activateSyncedSlot(const std::string& projectName, const std::string& rootDir) {
  Result<config::Config> projectCfg = config::LoadForProject(rootDir);
  if (!projectCfg.ok()) return;
  const config::ProjectEntry entry{projectName, rootDir};
  std::shared_ptr<sync::SyncEngine> engine = newEngine(entry, *projectCfg);
  ProjectState* ps = nullptr;
  {
    std::lock_guard lock(mu_);
    for (const auto& g : groups_) {
      if (g->engine && g->entry.RootDir == rootDir) return;  // already has a group
    }
    for (const auto& g : groups_) {
      if (!g->engine) {
        ps = g.get();
        break;
      }
    }
    if (ps == nullptr) return;
    ps->entry = entry;
    ps->engine = engine;
    ps->cfg = *projectCfg;
    // Values of the group's former project must not carry over to the new one.
    ps->upgradeURL.clear();
    ps->notifiedBatchID.clear();
    icon_.SetTitle(ps->mName, nameLine(entry, ps->cfg));
    icon_.SetVisible(ps->mName, true);
    icon_.SetTitle(ps->mStatus, "  Starting...");
    icon_.SetVisible(ps->mStatus, true);
    icon_.SetVisible(mEmpty_, false);
    icon_.SetVisible(mHint_, false);
    icon_.SetVisible(mToggle_, true);
  }
  // Watching comes before the start so that the first status changes reach the menu.
  watchStatus(ps, engine);
  if (!cfg_.NoSync) (void)engine->Start();  // a failure shows on the status line
}

// Arms a one-shot timer again after each run of `fn`, so the period counts from the end of one
// run. `slot` is held by reference and must outlive the timer; each arming stores its id there
// under mu_, for cancelTimers to find.
void Tray::armTimer(sync::EngineClock::TimerID& slot, std::chrono::nanoseconds every,
                    std::function<void()> fn) {
  if (quitting_) return;
  const sync::EngineClock::TimerID id = clock_.After(every, [this, &slot, every, fn] {
    if (quitting_) return;
    fn();
    armTimer(slot, every, fn);
  });
  std::lock_guard lock(mu_);
  slot = id;
}

void Tray::schedulePeriodic() {
  armTimer(statusTimer_, statusRefreshInterval, [this] { refreshSyncedLines(); });
  // The refresh waits for the service, so it goes to a task instead of holding up the clock's
  // callback.
  armTimer(remoteTimer_, remoteRefreshInterval, [this] { tasks_.Spawn([this] { refreshRemote(); }); });
}

// A callback running during the cancel can arm its timer again under a new id. The ids are
// therefore read again after each round, and the loop ends once a round leaves them unchanged.
void Tray::cancelTimers() {
  for (;;) {
    std::array<sync::EngineClock::TimerID, 4> ids;
    {
      std::lock_guard lock(mu_);
      ids = {statusTimer_, remoteTimer_, updateTimer_, checkTimer_};
    }
    for (sync::EngineClock::TimerID id : ids) clock_.Cancel(id);
    std::lock_guard lock(mu_);
    if (ids == std::array{statusTimer_, remoteTimer_, updateTimer_, checkTimer_}) return;
  }
}

void Tray::refreshSyncedLines() {
  const TimePoint now = clock_.Now();
  std::lock_guard lock(mu_);
  for (const auto& ps : groups_) {
    if (!ps->engine) continue;
    const sync::SyncStatus s = ps->engine->Status();
    // Only a running engine with a past sync and no error gets a new age; a paused, failed or
    // not-found line keeps its text.
    if (s.Running && s.LastSyncAt && s.LastError.empty()) {
      icon_.SetTitle(ps->mStatus, syncedLine(s, now - *s.LastSyncAt));
    }
  }
}

}  // namespace vq::tray
