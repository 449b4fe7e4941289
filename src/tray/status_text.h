// The words of the tray menu: an engine's status turned into its project's status line, error
// messages turned into short menu wording, elapsed times and counts, and the trash alerts by
// their reason. Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/timestamp.h"
#include "sync/engine.h"
#include "sync/trash_batch.h"

namespace vq::tray {

// "0s" .. "60s", "1m" .. "59m", "1h", "1h 1m", "1d", "1d 1h".
std::string formatAgo(std::chrono::nanoseconds d);

// "1 file", "0 files", "2 files".
std::string plural(int64_t n, std::string_view noun);

// Short menu wording for an error message: known HTTP statuses and network failures by name,
// anything else stripped of the run's own prefixes and cut to 50 bytes.
std::string friendlyError(std::string_view raw);

// "  Synced 3m ago", followed by " · 2 files merged, 1 file replaced the server's" when the last
// pass merged or displaced files.
std::string syncedLine(const sync::SyncStatus& s, std::chrono::nanoseconds since);

// What a project's status shows: the line, and whether its remove and upgrade actions show
// (nothing: they stay as they were).
struct StatusView {
  std::string line;
  std::optional<bool> showRemove;
  std::optional<bool> showUpgrade;
  std::optional<std::string> upgradeURL;  // remembered when set
};

// The status rules, first match wins: progress, plan refusal, error, synced, syncing, paused.
StatusView statusView(const sync::SyncStatus& s, TimePoint now);

// The texts of a trash alert for a batch of `projectName`.
struct AlertCopy {
  std::string title;   // the alert line
  std::string action;  // the restore item
  std::string notifyTitle;
  std::string notifyBody;
};
AlertCopy alertCopy(std::string_view projectName, const sync::TrashBatch& b);

}  // namespace vq::tray
