// The trash alerts of the project groups and the icon's badge.
#include "sync/trash_batch.h"
#include "tray/status_text.h"
#include "tray/tray.h"

namespace vq::tray {

// Copies the group's folder and name under mu_, reads the trash without the lock, then locks again
// to write the three alert items and has the badge worked out anew. A failed read counts as no
// batch and hides the items. The caller must not hold mu_.
void Tray::refreshBulkAlert(ProjectState* ps) {
  std::string root, name;
  {
    std::lock_guard lock(mu_);
    root = ps->entry.RootDir;
    name = ps->entry.Name;
  }
  if (root.empty()) return;
  Result<std::optional<sync::TrashBatch>> latest =
      sync::LatestUnreviewedAlertBatch(root, sync::DefaultBulkDeleteThreshold);
  const std::optional<sync::TrashBatch> batch = latest.ok() ? *latest : std::nullopt;

  std::optional<AlertCopy> notice;
  {
    std::lock_guard lock(mu_);
    if (ps->entry.RootDir != root) return;  // the group was freed meanwhile
    if (batch) {
      AlertCopy copy = alertCopy(name, *batch);
      icon_.SetTitle(ps->mBulkAlert, copy.title);
      icon_.SetTitle(ps->mBulkRestore, copy.action);
      for (ItemID id : {ps->mBulkAlert, ps->mBulkRestore, ps->mBulkDismiss}) icon_.SetVisible(id, true);
      ps->bulkBatchID = batch->BatchID;
      ps->bulkBatchReason = batch->Reason;
      // The first sight of a batch id notifies; later calls with the same id only redraw the
      // items.
      if (batch->BatchID != ps->notifiedBatchID) {
        ps->notifiedBatchID = batch->BatchID;
        notice = std::move(copy);
      }
    } else {
      for (ItemID id : {ps->mBulkAlert, ps->mBulkRestore, ps->mBulkDismiss}) icon_.SetVisible(id, false);
      ps->bulkBatchID.clear();
      ps->bulkBatchReason.clear();
    }
  }
  if (notice && opt_.notify) {
    tasks_.Spawn([this, n = std::move(*notice)] { opt_.notify(n.notifyTitle, n.notifyBody); });
  }
  recomputeBadgeBulk();
}

// Collects the folder of each group with an engine, since one group's cleared alert must not drop
// the badge while another still has one. One hit settles it.
void Tray::recomputeBadgeBulk() {
  std::vector<std::string> roots;
  {
    std::lock_guard lock(mu_);
    for (const auto& ps : groups_) {
      if (ps->engine) roots.push_back(ps->entry.RootDir);
    }
  }
  bool any = false;
  for (const std::string& root : roots) {
    Result<std::optional<sync::TrashBatch>> latest =
        sync::LatestUnreviewedAlertBatch(root, sync::DefaultBulkDeleteThreshold);
    if (latest.ok() && latest->has_value()) {
      any = true;
      break;
    }
  }
  setBadgeBulk(any);
}

void Tray::setBadgeUpdate(bool on) {
  std::lock_guard lock(iconMu_);
  badgeUpdate_ = on;
  applyIcon();
}

void Tray::setBadgeBulk(bool on) {
  std::lock_guard lock(iconMu_);
  badgeBulk_ = on;
  applyIcon();
}

// Callers hold iconMu_, which guards both badge flags and iconShown_. Either flag alone shows the
// badge, so clearing the bulk flag keeps it while an update is pending; an unchanged image name
// sends nothing to the icon.
void Tray::applyIcon() {
  const platform::TrayImage& image = badgeUpdate_ || badgeBulk_ ? icons_.badge : icons_.plain;
  if (image.name == iconShown_) return;
  icon_.SetIcon(image);
  iconShown_ = image.name;
}

}  // namespace vq::tray
