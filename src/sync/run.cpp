/*
 * Runs one sync pass: scans the project, asks the server for a diff, plans, then carries out the
 * plan as local moves, server renames, pushes, pulls, server deletes and local removals, and saves
 * the cache the next pass compares against. The plan's lists are shared by the stages and changed
 * in place, so names repaired during the push are the ones later stages use. From the diff on,
 * ServerLock owes the server a release, which the last request carries or its destructor sends. A
 * failing stage returns without saving the cache, except for a push error, which first records
 * what got through.
 */
#include "sync/run.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "base/unicode.h"
#include "httpx/errors.h"
#include "platform/path.h"
#include "sync/adopt.h"
#include "sync/binding.h"
#include "sync/device_identity.h"
#include "sync/empty_folders.h"
#include "sync/file_ids.h"
#include "sync/heartbeat.h"
#include "sync/local_move.h"
#include "sync/local_removals.h"
#include "sync/manifest_cache.h"
#include "sync/pass_plan.h"
#include "sync/path_index.h"
#include "sync/path_maps.h"
#include "sync/post_sync_manifest.h"
#include "sync/pull.h"
#include "sync/push.h"
#include "sync/regions.h"
#include "sync/repairs.h"
#include "sync/safe_path.h"
#include "sync/scan.h"
#include "sync/scan_diff.h"
#include "sync/scope.h"
#include "sync/sync_token.h"
#include "sync/trash_files.h"
#include "sync/up_to_date.h"
#include "sync/written_mtimes.h"

namespace vq::sync {

using protocol::FileEntry;
using protocol::ServerEntry;

namespace {

// Upload size that counts towards the planned bytes outside the dev environment.
constexpr int64_t kCountedUploadMax = 52428800;

// Appends the entries of `extra` whose paths (without letter case) `list` does not hold yet.
template <class Entry>
void appendMissing(std::vector<Entry>& list, const std::vector<Entry>& extra) {
  if (extra.empty()) return;
  std::unordered_set<std::string> have;
  for (const Entry& e : list) have.insert(ToLower(e.Path));
  for (const Entry& e : extra) {
    // The insert both tests and records the path, so duplicates within `extra` are dropped too.
    // With "A.md" in the list, "a.md" is not added: the entry already there wins.
    if (have.insert(ToLower(e.Path)).second) list.push_back(e);
  }
}

// The server's sync lock of one pass: the heartbeat that renews it, and the release owed when
// the pass ends before a request carried it.
class ServerLock {
 public:
  ServerLock(const Client& client, std::string projectID) : client_(client), projectID_(std::move(projectID)) {}
  // A copy would owe the same release a second time and send it while the first is still in use.
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;
  // Covers every way out of Run after the diff, errors and early returns included. The heartbeat
  // stops first, so that no renewal follows the release. The result is dropped because a
  // destructor has no caller to report it to.
  ~ServerLock() {
    stopHeartbeat();
    if (!released_) (void)client_.Release(projectID_);
  }

  void granted(std::string_view projectName, std::string_view holder, std::ostream& out) {
    released_ = false;
    stopHeartbeat_ = startSyncHeartbeat(client_, projectID_, std::string(projectName), std::string(holder), out);
  }

  // A request that asked for the release returned: nothing is owed any more.
  void releasedBy(bool carriedRelease) {
    // False means a later stage still needs the lock, so the heartbeat goes on and the release
    // stays owed.
    if (!carriedRelease) return;
    released_ = true;
    stopHeartbeat();
  }

 private:
  void stopHeartbeat() {
    if (!stopHeartbeat_) return;
    // The callback is taken out and the member cleared before the call, so stopping again, as the
    // destructor does after releasedBy, does nothing.
    auto stop = std::move(stopHeartbeat_);
    stopHeartbeat_ = nullptr;
    stop();
  }

  // Held by reference: the client must outlive the lock, since the destructor may still send a
  // request through it.
  const Client& client_;
  std::string projectID_;
  // Starts as true so that a pass whose diff did not grant the lock releases nothing.
  bool released_ = true;
  std::function<void()> stopHeartbeat_;
};

LockRelease releaseIf(bool release) { return release ? LockRelease::kRelease : LockRelease::kKeep; }

// Planned operations and bytes, for the progress accountant.
struct ProgressPlan {
  int64_t total = 0;
  int64_t totalBytes = 0;
};

// Operations and bytes are counted separately. A 60,000,000-byte upload outside dev adds one
// operation but no bytes, and a folder entry likewise. A pull whose path has no known server size
// also counts as an operation only.
ProgressPlan planProgress(const PassPlan& plan, const pathSizes& serverSizes,
                          bool dev) {
  ProgressPlan p;
  for (const FileEntry& e : plan.pushPaths) {
    if (isFolderPath(e.Path)) continue;
    if (dev || e.Size <= kCountedUploadMax) p.totalBytes += e.Size;
  }
  for (const std::string& path : plan.pullPaths) {
    auto it = serverSizes.find(path);
    if (it != serverSizes.end()) p.totalBytes += it->second;
  }
  p.total = static_cast<int64_t>(plan.pullPaths.size() + plan.pushPaths.size() + plan.deleteServerPaths.size() +
                                 plan.deleteLocalPaths.size() + plan.views.Plan.Renames.size() +
                                 plan.views.Plan.LocalMoves.size());
  return p;
}

// The accountant's calls, or nothing when the pass reports no progress.
void advance(progressAccountant* acc, int64_t n) {
  // Reports operations with zero bytes, for the stages that transfer no file content. Pushes and
  // pulls are handed the accountant itself.
  if (acc != nullptr) acc->advance(n, 0);
}

// Counts of zero are left out, and with nothing left no line is printed. Two pushes and one
// conflict give "Synced: 2 pushed, 1 conflict (yours won)".
void printSummary(const SyncResult& r, std::ostream& out) {
  std::vector<std::string> parts;
  auto add = [&](int n, std::string text) {
    if (n > 0) parts.push_back(std::move(text));
  };
  add(r.Pushed, fmt::format("{} pushed", r.Pushed));
  add(r.Pulled, fmt::format("{} pulled", r.Pulled));
  add(r.Deleted, fmt::format("{} deleted", r.Deleted));
  add(r.Renamed, fmt::format("{} renamed", r.Renamed));
  add(r.Repaired, fmt::format("{} renamed for Windows", r.Repaired));
  add(r.Merged, fmt::format("{} merged", r.Merged));
  add(r.Displaced, fmt::format("{} {} (yours won)", r.Displaced, r.Displaced == 1 ? "conflict" : "conflicts"));
  add(r.Unsupported, fmt::format("{} unsupported", r.Unsupported));
  if (parts.empty()) return;
  fmt::print(out, "Synced: {}\n", fmt::join(parts, ", "));
  if (r.Displaced > 0) {
    fmt::print(out,
               "  The copies that lost are kept on the web — open your project's version history and look under "
               "\"Needs review\".\n");
  }
}

}  // namespace

// True tells Run to return the error unwrapped, so its caller still gets the typed one. The
// project is forgotten locally for the reason "handed_off" alone; for other reasons the folder
// keeps its binding.
bool onProjectUnavailable(const std::string& rootDir, const Error& err) {
  const auto* unavailable = err.As<httpx::ProjectUnavailableError>();
  if (unavailable == nullptr) return false;
  if (unavailable->Reason == "handed_off") (void)ForgetProject(rootDir);
  return true;
}

Result<SyncResult> Run(const std::string& rootDir, std::string_view projectName, Client& client, bool dev,
                       const ProgressFunc& progress, std::ostream& out) {
  ScanResult scan = BuildManifest(rootDir, out);
  if (!scan.error.ok()) return Error::Wrap(scan.error, "failed to scan files");

  // The token stays on the client, so another pass with the same client reuses it instead of
  // making a new one.
  if (client.HTTP.SyncToken.empty()) {
    Result<std::string> token = newSyncToken();
    if (!token.ok()) return Error::Wrap(token.error(), "failed to generate sync token");
    client.HTTP.SyncToken = *token;
  }
  const std::string holder = syncHolderLabel();
  // Uploads and downloads name the device as the lock's holder, or the server refuses them.
  client.Holder = holder;
  const std::string bound = LoadBinding(rootDir);

  DiffRequest request;
  request.ProjectName = std::string(projectName);
  request.ProjectID = bound;
  request.Holder = holder;
  ScanDiff sent = diffScan(client, request, scan);
  Result<DiffResponse>& diffResult = sent.diff;
  if (!diffResult.ok()) {
    if (onProjectUnavailable(rootDir, diffResult.error())) return diffResult.error();
    return Error::Wrap(diffResult.error(), "failed to get diff");
  }
  // Moves only the response out of `sent`; its serverFiles list stays in place and is used below.
  DiffResponse diff = std::move(*diffResult);
  // The server's answer decides which project this folder belongs to. The binding is written only
  // when the ID is present and differs from the one loaded.
  if (!diff.ProjectID.empty() && diff.ProjectID != bound) (void)SaveBinding(rootDir, diff.ProjectID);

  noteRegions(rootDir, diff.Regions, out);
  if (reportOutOfRegion(rootDir, diff.OutOfRegion, client.HTTP.ClientKind != "cli")) {
    fmt::print(out, "{}\n", describeOutOfRegion(diff.OutOfRegion));
  }

  // Created only now because the project ID and the word on whether the lock was granted both come
  // with the diff. Returns above this line owe no release; those below go through the destructor.
  ServerLock lock(client, diff.ProjectID);
  if (diff.Locked) lock.granted(projectName, holder, out);
  SyncResult result;
  result.OutOfRegion = diff.OutOfRegion;

  // A project already in step is told so from the compact lists, and its cache written from them.
  ExcludedPaths scope(scan.excluded);
  // The shortcut is taken only when no path is out of region, since such paths must first be
  // removed from the manifest and have their old records kept for the cache.
  if (diff.OutOfRegion.empty()) {
    // No value means the lists can't prove the project is in step, so the full plan runs. Zero
    // means in step with nothing hidden, which is why the optional is tested before the count.
    if (std::optional<size_t> hidden = surelyUpToDate(scan, sent.serverFiles, scope)) {
      if (*hidden > 0) {
        printLeavingAlone(*hidden, out);
        // Hidden files are dropped before the save so the cache does not list them. Compact
        // entries hold handles to their paths, which are looked up in the scan's string table.
        std::erase_if(sent.serverFiles, [&](const CompactManifest::Server& e) {
          return scope.Hides(scan.cache.strings.View(e.path));
        });
      }
      fmt::print(out, "Already up to date.\n");
      (void)SaveCompactCache(rootDir, scan, sent.serverFiles);
      result.Unchanged = static_cast<int>(scan.entries.size());
      return result;
    }
  }

  // Otherwise the pass plans in full, over the plain forms of its lists.
  PlainLists lists = toPlain(scan, sent.serverFiles);
  CachedManifest cache = std::move(lists.cache);
  std::vector<FileEntry> manifest = withoutPaths(std::move(lists.manifest), diff.OutOfRegion);
  // Must be taken before planPass, which consumes the cache. The manifest has already lost the
  // out-of-region paths, so these records are what saveCache can still write for them.
  const OutOfRegionRecords outside = outOfRegionRecords(cache, diff.OutOfRegion);
  // Changes `files` in place while settling modification times, then adds the out-of-region
  // records, so that a save does not forget them. Entries from this pass win over old records of
  // the same path.
  auto saveCache = [&](std::vector<FileEntry>& files, const std::vector<ServerEntry>& serverFiles) {
    settleWrittenMtimes(rootDir, files);
    if (outside.Files.empty() && outside.ServerFiles.empty()) {
      (void)SaveCache(rootDir, files, serverFiles);  // no copies of a large project's lists
      return;
    }
    std::vector<FileEntry> allFiles = files;
    std::vector<ServerEntry> allServerFiles = serverFiles;
    appendMissing(allFiles, outside.Files);
    appendMissing(allServerFiles, outside.ServerFiles);
    (void)SaveCache(rootDir, allFiles, allServerFiles);
  };

  PassPlan plan =
      planPass(std::move(manifest), scan.excluded, std::move(lists.serverFiles), std::move(cache), out);
  // A reference into the plan, not a copy: what the stages change in these views is what the final
  // cache is built from.
  reconciledViews& views = plan.views;

  if (plan.upToDate()) {
    fmt::print(out, "Already up to date.\n");
    saveCache(views.Local, views.Server);
    result.Unchanged = static_cast<int>(views.Local.size());
    return result;
  }

  // The last stage that sends a request carries the release, in stage order.
  const bool relPull = plan.deleteServerPaths.empty() && !plan.pullPaths.empty();
  // At most one of the three flags is true. With renames, pushes and a pull but no server deletes,
  // only relPull is set, so the move and the push keep the lock. With server deletes all three are
  // false and the delete request releases. With local work alone no request does, and ServerLock's
  // destructor sends the release.
  const bool relPush = plan.deleteServerPaths.empty() && plan.pullPaths.empty() && !plan.pushPaths.empty();
  const bool relMove = plan.deleteServerPaths.empty() && plan.pullPaths.empty() && plan.pushPaths.empty() &&
                       !views.Plan.Renames.empty();

  pathSizes serverSizes;
  for (const ServerEntry& e : views.Server) serverSizes[e.Path] = e.Size;
  std::unique_ptr<progressAccountant> accountant;
  // Without a progress callback the accountant stays null, and the stages below are given that
  // null pointer.
  if (progress) {
    ProgressPlan p = planProgress(plan, serverSizes, dev);
    accountant = std::make_unique<progressAccountant>(progress, p.total, p.totalBytes);
    if (p.total > 0) accountant->start();
  }

  // Filled by both the rename and the push stage and read when the final cache is built. A
  // document written in both keeps the later text.
  rewrittenFiles rewritten;

  if (!views.Plan.LocalMoves.empty()) {
    fmt::print(out, "  Moving {} file(s) renamed on the server...\n", views.Plan.LocalMoves.size());
    const FolderKeepSet keep = ServerFolderKeepSet(views.Server);
    for (const LocalMove& move : views.Plan.LocalMoves) {
      // The first failure ends the pass. Files moved before it stay moved, and the cache is not
      // saved.
      VQ_TRY(moveLocalFile(rootDir, move));
      // The rename takes the folders it emptied along, as on the side that made it: left behind,
      // the next pass would push them back to the server as new empty folders.
      if (Result<std::string> from = safeJoin(rootDir, move.From); from.ok()) {
        // Starts at the folder the file left. If docs/a.md was the last file in docs, that folder
        // goes too, unless it is in the keep set built from the server's list.
        pruneEmptyParents(rootDir, filepath::Dir(*from), keep);
      }
    }
    result.Renamed += static_cast<int>(views.Plan.LocalMoves.size());
    advance(accountant.get(), static_cast<int64_t>(views.Plan.LocalMoves.size()));
  }

  if (!views.Plan.Renames.empty()) {
    fmt::print(out, "  Renaming {} file(s) on server...\n", views.Plan.Renames.size());
    Result<MoveResponse> moved = client.Move(diff.ProjectID, views.Plan.Renames, releaseIf(relMove));
    if (!moved.ok()) return Error::Wrap(moved.error(), "rename failed");
    // Reached only after success. If the request failed, the release is still owed and the
    // destructor sends it.
    lock.releasedBy(relMove);
    // The server rewrote the versions this copy last synced, a renamed file under its new name.
    pathHashes rewrittenFrom = hashesByLowerPath(views.Cache.ServerFiles);
    for (const MoveItem& rename : views.Plan.Renames) {
      auto from = rewrittenFrom.find(ToLower(rename.From));
      // After a.md becomes b.md, the hash last synced for a.md is found under b.md as well, so the
      // local b.md is recognised as the version the server rewrote. try_emplace leaves a hash
      // already known for the new name alone.
      if (from != rewrittenFrom.end()) rewrittenFrom.try_emplace(ToLower(rename.To), from->second);
    }
    VQ_TRY(writeRewrittenFiles(rootDir, moved->Rewritten, rewrittenFrom, rewritten, out));
    if (!moved->Rewritten.empty()) fmt::print(out, "  Fixed links in {} file(s) after move.\n", moved->Rewritten.size());
    result.Renamed += static_cast<int>(views.Plan.Renames.size());
    advance(accountant.get(), static_cast<int64_t>(views.Plan.Renames.size()));
  }

  // The versions both sides last agreed on, by lower-cased path. They serve as the base for
  // pushes, for the documents the server rewrites and for the deletes further down.
  const pathHashes baseHashes = hashesByLowerPath(views.Cache.ServerFiles);
  fileIDs pushedIDs;
  std::vector<FileEntry> pushedEntries;

  if (!plan.pushPaths.empty()) {
    // The push returns its error together with what it managed to send. Repairs and merges are
    // therefore handled first, and push.err is checked only after them.
    pushResult push = pushFiles(rootDir, diff.ProjectID, plan.pushPaths, baseHashes, plan.knownConflicts, client, dev,
                                accountant.get(), releaseIf(relPush), pushedIDs, out);
    result.Pushed = static_cast<int>(push.pushed.size());
    result.Unsupported = static_cast<int>(push.unsupported.size());
    pushedEntries = std::move(push.pushed);
    // Unsupported files are counted apart for the summary but join the pushed entries, so the
    // steps below and the cache treat both alike.
    pushedEntries.insert(pushedEntries.end(), push.unsupported.begin(), push.unsupported.end());
    if (!push.repairs.empty()) {
      // Must come before the hashes below, the adoption and the later stages, because all of them
      // look files up by path and need the repaired names.
      result.Repaired = applyRepairs(push.repairs, rootDir, {&views.Local, &pushedEntries},
                                     {&plan.pullPaths, &plan.deleteLocalPaths, &plan.deleteServerPaths},
                                     push.reconciled, out);
      // The server rewrote what this push sent, or else what this copy last synced.
      pathHashes rewrittenFrom = baseHashes;
      // A pushed hash replaces the base one. If a.md was last synced as h1 and pushed as h2, the
      // server rewrote h2, and only a local file still holding h2 may be overwritten.
      for (const FileEntry& e : pushedEntries) rewrittenFrom[ToLower(e.Path)] = e.Hash;
      VQ_TRY(writeRewrittenFiles(rootDir, push.repairs.Rewritten, rewrittenFrom, rewritten, out));
      std::string repairs = describeRepairs(push.repairs.Renamed);
      if (!repairs.empty()) fmt::print(out, "{}\n", repairs);
    }
    adoptResult adopted = adoptReconciled(rootDir, push.reconciled, pushedEntries, views.Local, out);
    if (!adopted.err.ok()) return adopted.err;
    result.Merged = static_cast<int>(adopted.merged);
    result.Displaced = static_cast<int>(adopted.displaced);
    if (!push.err.ok()) {
      // Starts from the cached server list rather than the one just received, because pulls and
      // deletes have not run. Only the pushed entries are added, so the remaining differences
      // still show up in the next pass.
      std::vector<FileEntry> partial = manifestAfterPartialPush(views.Cache, views.Local, pushedEntries);
      saveCache(partial, buildPostSyncServerFiles(views.Cache.ServerFiles, {}, pushedEntries, {}, pushedIDs));
      return push.err;
    }
    lock.releasedBy(relPush);
  }

  std::vector<std::string> unwritable;
  if (!plan.pullPaths.empty()) {
    pathHashes scannedHashes;
    scannedHashes.reserve(views.Local.size());
    // Built after the push stage, so the hashes go by the names the repairs left in views.Local.
    for (const FileEntry& e : views.Local) scannedHashes[ToLower(e.Path)] = e.Hash;
    VQ_ASSIGN_OR_RETURN(PullResult pulled, PullFiles(rootDir, diff.ProjectID, plan.pullPaths, serverSizes, scannedHashes,
                                                     client, accountant.get(), releaseIf(relPull), out));
    lock.releasedBy(relPull);
    result.Pulled = static_cast<int>(pulled.pulled);
    // Kept beyond this block because the final cache must tell paths that could not be written
    // from those that were pulled.
    unwritable = std::move(pulled.unwritable);
    result.Unwritable = unwritable;
    if (!unwritable.empty()) fmt::print(out, "{}\n", DescribeUnwritable(unwritable));
  }

  if (!plan.deleteServerPaths.empty()) {
    fmt::print(out, "  Deleting {} file(s) from server...\n", plan.deleteServerPaths.size());
    std::map<std::string, std::string> expected;
    for (const std::string& path : plan.deleteServerPaths) {
      auto it = baseHashes.find(ToLower(path));
      // Looked up in lower case but sent under the exact path: "Docs/A.md" finds the hash stored
      // for "docs/a.md". A path without a known hash is still deleted, just without an expected
      // version.
      if (it != baseHashes.end() && !it->second.empty()) expected[path] = it->second;
    }
    Result<DeleteResponse> deleted =
        client.Delete(diff.ProjectID, plan.deleteServerPaths, std::move(expected), LockRelease::kRelease);
    if (!deleted.ok()) return Error::Wrap(deleted.error(), "delete failed");
    lock.releasedBy(true);
    const int64_t skipped = static_cast<int64_t>(deleted->Skipped.size());
    if (skipped > 0) {
      fmt::print(out,
                 "  Kept {} {} the server has newer copies of — someone edited them after this sync started. "
                 "They'll arrive on the next sync.\n",
                 skipped, fileWord(skipped));
    }
    // Of five paths with two skipped, three count as deleted, while progress advances by all five,
    // since planProgress counted every path.
    result.Deleted += static_cast<int>(static_cast<int64_t>(plan.deleteServerPaths.size()) - skipped);
    advance(accountant.get(), static_cast<int64_t>(plan.deleteServerPaths.size()));
  }

  if (!plan.deleteLocalPaths.empty()) {
    VQ_ASSIGN_OR_RETURN(LocalRemovals removed, removeLocalPaths(rootDir, projectName, plan.deleteLocalPaths,
                                                                 plan.movedOutOfScope, views.Server, out));
    // Added rather than assigned, because deletions on the server are already in the count.
    result.Deleted += removed.deleted;
    result.TrashBatch = std::move(removed.batch);
    advance(accountant.get(), static_cast<int64_t>(plan.deleteLocalPaths.size()));
  }

  // A failure here is only a warning: the pass has done its work, and returning an error now would
  // skip the save of the cache.
  Result<int> pruned = PruneOldBatches(rootDir, DefaultTrashRetention);
  if (!pruned.ok()) {
    fmt::print(out, "  Warning: trash prune failed: {}\n", pruned.error());
  } else if (*pruned > 0) {
    fmt::print(out, "  Pruned {} trash batch(es) older than {}.\n", *pruned, FormatDuration(DefaultTrashRetention));
  }

  // Takes the lists as repairs, merges and moves have left them, not as first planned. An error in
  // an earlier stage never gets here, so the old cache stays and the next pass compares against it
  // again.
  postSyncCache next = buildPostSyncCache({views.Local, plan.deleteLocalPaths, plan.pullPaths, unwritable, views.Server,
                                           plan.deleteServerPaths, pushedEntries, views.Plan.Renames, pushedIDs,
                                           rewritten});
  saveCache(next.Files, next.ServerFiles);

  // With ten files in the new cache, two pushed and three pulled, five are unchanged.
  result.Unchanged = static_cast<int>(next.Files.size()) - result.Pushed - result.Pulled;
  printSummary(result, out);
  return result;
}

}  // namespace vq::sync
