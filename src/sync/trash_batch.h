// The local trash of a project: sync never deletes a user's file outright but moves it into a
// batch under .vq-trash/<batch id>/, its files below files/ at their project-relative paths and
// a manifest.json that lists them. This header holds the batch record, its locations, and the
// operations on whole batches (load, list, review marks, pruning, emptying); trash_files.h moves
// files in, trash_restore.h moves them back. Thread-safe as the FileSystem is; two processes
// working on the same batch at once are not coordinated.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/result.h"
#include "base/timestamp.h"
#include "platform/fs.h"

namespace vq::sync {

// Batches of at least this many files deserve a look from the user.
inline constexpr int DefaultBulkDeleteThreshold = 10;
// How long a batch is kept before a pass prunes it.
inline constexpr std::chrono::hours DefaultTrashRetention{336};

// Why files were taken away.
inline constexpr std::string_view reasonServerDelete = "server_delete";
inline constexpr std::string_view reasonLeftSyncScope = "left_sync_scope";
// No longer written; batches made by older versions still carry it.
inline constexpr std::string_view reasonConflict = "conflict";

inline constexpr std::string_view trashDirName = ".vq-trash";

struct TrashedFile {
  std::string Path;  // project-relative, forward slashes
  int64_t Size = 0;  // bytes when it was trashed
  bool operator==(const TrashedFile&) const = default;
};

struct TrashBatch {
  std::string BatchID;
  TimePoint CreatedAt;
  std::string Project;
  std::string Reason;
  std::vector<TrashedFile> Files;
  bool Reviewed = false;  // dismissed by the user, or partly restored

  bool IsBulk(int threshold) const { return static_cast<int64_t>(Files.size()) >= threshold; }
  bool NeedsReview(int threshold) const { return Reason == reasonConflict || IsBulk(threshold); }
  bool operator==(const TrashBatch&) const = default;
};

void to_json(Json& j, const TrashBatch& batch);
void DecodeRecord(JsonDecoder& in, const Json& j, TrashedFile& file);
void DecodeRecord(JsonDecoder& in, const Json& j, TrashBatch& batch);

// The trash folder, and the three locations of a batch in it. They check nothing: callers that
// take a batch id from outside go through LoadBatch, which refuses ids that are not one plain
// folder name.
std::string trashDir(const std::string& rootDir);
std::string batchDir(const std::string& rootDir, std::string_view batchID);
std::string batchManifestPath(const std::string& rootDir, std::string_view batchID);
std::string batchFilesDir(const std::string& rootDir, std::string_view batchID);

// A new batch id for `now`: YYYYMMDD-HHMMSS in UTC and six hexadecimal digits of randomness, so
// ids sort by time as text and two batches of one second still differ.
std::string newBatchID(TimePoint now);

// Writes the manifest of `batch` into its folder (created if missing) atomically.
Error writeBatch(const std::string& rootDir, const TrashBatch& batch,
                 platform::FileSystem& fs = platform::FileSystem::Default());

// Reads one batch. The id must be a plain folder name; the folder's name is the batch's id even
// when its manifest says otherwise, since the folder is what every operation addresses.
Result<TrashBatch> LoadBatch(const std::string& rootDir, std::string_view batchID,
                             platform::FileSystem& fs = platform::FileSystem::Default());

// Every batch whose manifest loads, newest first; none when there is no trash folder. Folders
// with a missing or unreadable manifest are left out and left alone.
Result<std::vector<TrashBatch>> ListBatches(const std::string& rootDir,
                                            platform::FileSystem& fs = platform::FileSystem::Default());

// The newest batch that is not reviewed and needs review at `threshold`: what the tray alerts
// on.
Result<std::optional<TrashBatch>> LatestUnreviewedAlertBatch(
    const std::string& rootDir, int threshold, platform::FileSystem& fs = platform::FileSystem::Default());

Error MarkBatchReviewed(const std::string& rootDir, std::string_view batchID,
                        platform::FileSystem& fs = platform::FileSystem::Default());

// Deletes the batches created before `now - maxAge` and returns how many went; then removes the
// trash folder when nothing is left in it.
Result<int> PruneOldBatches(const std::string& rootDir, std::chrono::nanoseconds maxAge,
                            TimePoint now = std::chrono::system_clock::now(),
                            platform::FileSystem& fs = platform::FileSystem::Default());

// Deletes the whole trash folder; a missing one is no error.
Error EmptyTrash(const std::string& rootDir, platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
