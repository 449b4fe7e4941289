/*
 * Stores each trash batch as one folder described by its manifest.json, and reads, lists, marks
 * and deletes batches through the given FileSystem. Reads go through LoadBatch, which checks the
 * id before it builds a path from it. ListBatches feeds it the folder names found on disk, and the
 * alert search and pruning work on that sorted list. No state is held between calls, so each
 * operation starts from what the disk says at that moment.
 */
#include "sync/trash_batch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/hex.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "fsutil/atomic_write.h"
#include "sync/safe_path.h"

namespace vq::sync {

VQ_JSON_FIELDS(TrashedFile, Field("path", &TrashedFile::Path), Field("size", &TrashedFile::Size))

void to_json(Json& j, const TrashBatch& batch) {
  j = Json::object();
  j["batchId"] = batch.BatchID;
  j["createdAt"] = FormatRFC3339Nano(batch.CreatedAt);
  if (!batch.Project.empty()) j["project"] = batch.Project;
  if (!batch.Reason.empty()) j["reason"] = batch.Reason;
  // A batch without files gets "files": null, not [], and the key stays, unlike an empty project
  // or reason.
  j["files"] = batch.Files.empty() ? Json(nullptr) : Json(batch.Files);
  j["reviewed"] = batch.Reviewed;
}

namespace {

// The JSON text of a point in time, decoded in place so a bad one is reported at its key.
struct TimeText {
  // Borrowed: points into the batch being decoded and must not outlive it.
  TimePoint* at;
};

// A JSON null leaves the target time as it was; any other value that is not a readable time is
// reported and also leaves it unchanged.
void DecodeRecord(JsonDecoder& in, const Json& j, TimeText& out) {
  if (j.is_null()) return;
  if (!j.is_string()) return in.Mismatch("string", j);
  auto parsed = ParseRFC3339(j.get_ref<const std::string&>());
  if (!parsed.ok()) return in.Mismatch("RFC 3339 time", j);
  *out.at = *parsed;
}

}  // namespace

void DecodeRecord(JsonDecoder& in, const Json& j, TrashBatch& batch) {
  if (!in.BeginRecord(j, batch)) return;
  in.Field(j, "batchId", batch.BatchID);
  // The wrapper routes this key to the overload above, which writes straight into batch.CreatedAt,
  // so nothing has to be copied back.
  TimeText created{&batch.CreatedAt};
  in.Field(j, "createdAt", created);
  in.Field(j, "project", batch.Project);
  in.Field(j, "reason", batch.Reason);
  in.Field(j, "files", batch.Files);
  in.Field(j, "reviewed", batch.Reviewed);
}

std::string trashDir(const std::string& rootDir) { return filepath::Join(rootDir, trashDirName); }

std::string batchDir(const std::string& rootDir, std::string_view batchID) {
  return filepath::Join(trashDir(rootDir), batchID);
}

std::string batchManifestPath(const std::string& rootDir, std::string_view batchID) {
  return filepath::Join(batchDir(rootDir, batchID), "manifest.json");
}

// Trashed files get a subfolder of their own, so a project file named manifest.json cannot
// overwrite the batch's manifest.
std::string batchFilesDir(const std::string& rootDir, std::string_view batchID) {
  return filepath::Join(batchDir(rootDir, batchID), "files");
}

std::string newBatchID(TimePoint now) {
  using namespace std::chrono;
  // Rounds down, so 09:57:10.900 still gives 095710.
  const auto secs = floor<seconds>(now);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  // What is left after midnight is the time of day: 35,830 seconds split into 09:57:10.
  const hh_mm_ss<seconds> tod{secs - day};
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     HexEncode(platform::SecureRandomBytes(3)));
}

Error writeBatch(const std::string& rootDir, const TrashBatch& batch, platform::FileSystem& fs) {
  // The folder has to exist before the manifest can be written into it. An existing manifest is
  // replaced, which MarkBatchReviewed relies on.
  VQ_TRY(fs.MkdirAll(batchDir(rootDir, batch.BatchID), 0755));
  return fsutil::writeFileAtomic(batchManifestPath(rootDir, batch.BatchID), MarshalIndent(Json(batch)), 0644, fs);
}

namespace {

// A batch id names one folder inside the trash and nothing else.
Error checkBatchID(const std::string& rootDir, std::string_view batchID) {
  // "." would name the trash folder itself and ".." the project root. Separators and the colon are
  // refused on every platform, so "a\b" and "C:x" fail everywhere.
  const bool plain = !batchID.empty() && batchID != "." && batchID != ".." &&
                     batchID.find_first_of("/\\:") == std::string_view::npos;
  if (plain && safeJoin(trashDir(rootDir), batchID).ok()) return Error();
  return Errorf("invalid trash batch id {}", Quote(batchID));
}

}  // namespace

Result<TrashBatch> LoadBatch(const std::string& rootDir, std::string_view batchID, platform::FileSystem& fs) {
  VQ_TRY(checkBatchID(rootDir, batchID));
  const std::string path = batchManifestPath(rootDir, batchID);
  auto text = fs.ReadFile(path);
  if (!text.ok()) {
    // A missing manifest means "not found" only if the folder is missing too. A folder without a
    // manifest is reported as a read failure, since files may still lie in it.
    if (text.error().Is(ErrNotExist()) && !platform::IsDir(fs, batchDir(rootDir, batchID))) {
      return Error::Wrapping(text.error(), fmt::format("trash batch {} not found", Quote(batchID)));
    }
    return Error::Wrap(text.error(), fmt::format("reading trash batch {}", batchID));
  }
  auto batch = ParseJsonAs<TrashBatch>(*text);
  if (!batch.ok()) return Error::Wrap(batch.error(), fmt::format("reading trash batch {}", batchID));
  // Makes a later writeBatch go back to the folder that was read, even if the manifest names
  // another id.
  batch->BatchID = std::string(batchID);
  return batch;
}

Result<std::vector<TrashBatch>> ListBatches(const std::string& rootDir, platform::FileSystem& fs) {
  std::vector<TrashBatch> batches;
  auto entries = fs.ReadDir(trashDir(rootDir));
  if (!entries.ok()) {
    if (entries.error().Is(ErrNotExist())) return batches;
    return Error::Wrap(entries.error(), "listing trash");
  }
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.is_dir()) continue;
    // A batch that fails to load is dropped without an error, so one broken manifest cannot hide
    // the others.
    if (auto batch = LoadBatch(rootDir, entry.name, fs); batch.ok()) batches.push_back(std::move(*batch));
  }
  // Newest first; the id breaks ties so the order is the same on every call.
  std::sort(batches.begin(), batches.end(), [](const TrashBatch& a, const TrashBatch& b) {
    return a.CreatedAt != b.CreatedAt ? a.CreatedAt > b.CreatedAt : a.BatchID > b.BatchID;
  });
  return batches;
}

Result<std::optional<TrashBatch>> LatestUnreviewedAlertBatch(const std::string& rootDir, int threshold,
                                                             platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(std::vector<TrashBatch> batches, ListBatches(rootDir, fs));
  for (TrashBatch& batch : batches) {
    // The list is newest first, so the first match is the newest. Moving out of the list is fine
    // because the function returns at once.
    if (!batch.Reviewed && batch.NeedsReview(threshold)) return std::optional<TrashBatch>(std::move(batch));
  }
  return std::optional<TrashBatch>();
}

Error MarkBatchReviewed(const std::string& rootDir, std::string_view batchID, platform::FileSystem& fs) {
  // The whole manifest is rewritten from the loaded record, so keys that TrashBatch does not hold
  // are not carried over.
  VQ_ASSIGN_OR_RETURN(TrashBatch batch, LoadBatch(rootDir, batchID, fs));
  batch.Reviewed = true;
  return writeBatch(rootDir, batch, fs);
}

Result<int> PruneOldBatches(const std::string& rootDir, std::chrono::nanoseconds maxAge, TimePoint now,
                            platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(std::vector<TrashBatch> batches, ListBatches(rootDir, fs));
  // With 336 hours the cutoff lies 14 days before now. The comparison below is strict, so a batch
  // of exactly that age is kept.
  const TimePoint cutoff = now - std::chrono::duration_cast<TimePoint::duration>(maxAge);
  int removed = 0;
  for (const TrashBatch& batch : batches) {
    // A batch that cannot be removed is neither counted nor reported, and the loop goes on to the
    // next one.
    if (batch.CreatedAt < cutoff && fs.RemoveAll(batchDir(rootDir, batch.BatchID)).ok()) ++removed;
  }
  // Only an empty folder goes: whatever else is in there (a batch that did not load) stays.
  (void)fs.Remove(trashDir(rootDir));
  return removed;
}

Error EmptyTrash(const std::string& rootDir, platform::FileSystem& fs) {
  // Wrap passes success through, so the result needs no check of its own.
  return Error::Wrap(fs.RemoveAll(trashDir(rootDir)), "emptying trash");
}

}  // namespace vq::sync
