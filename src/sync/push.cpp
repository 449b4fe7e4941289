/*
 * Sends the local side of a sync pass to the service in two stages. pushFiles sorts the entries
 * into folders, tombstones, documents and binaries, sends the first three in batches one after
 * another, then hands the binaries to uploadBinariesParallel, whose threads share one uploadState.
 * All documents are read before the first request, so an unreadable one ends the push with nothing
 * sent. Both stages fill one set of unsupported paths, which decides the list an entry ends up in.
 * A requested lock release rides on the last batch or, when there are binaries, follows them in a
 * separate call.
 */
#include "sync/push.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/unicode.h"
#include "httpx/errors.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
#include "sync/content_hash.h"

namespace vq::sync {

namespace {

// A double, so the division keeps its fraction: the limit of 52428800 bytes prints as 50.0 and
// 60000000 as 57.2.
constexpr double kBytesPerMB = 1048576.0;

// Callers lower-case the path first, as the keys are. A path without a base gives an empty string,
// which the request then carries as its base hash.
std::string Lookup(const pathHashes& map, const std::string& lowered) {
  auto it = map.find(lowered);
  return it == map.end() ? std::string() : it->second;
}

void Advance(progressAccountant* prog, int64_t n, int64_t bytes) {
  if (prog != nullptr) prog->advance(n, bytes);
}

// The upload tasks call this with the state's mutex held, since one stream must not be written
// from several threads at once.
void PrintNotStored(std::ostream& out, std::string_view path, std::string_view reason) {
  fmt::print(out, "  ⚠ Not stored: {} ({})\n", path, reason);
}

// The markdown items split into batches, in order: a batch is closed before an item when it
// already holds uploadBatchMaxFiles items or the item's bytes would take it past
// uploadBatchMaxBytes. An item bigger than that alone forms a batch of its own.
std::vector<std::vector<BatchFileItem>> SplitBatches(std::vector<BatchFileItem> items) {
  std::vector<std::vector<BatchFileItem>> batches;
  std::vector<BatchFileItem> current;
  int64_t bytes = 0;
  for (BatchFileItem& item : items) {
    // JSON escaping and the base hash are not counted, so the encoded request can be larger than
    // uploadBatchMaxBytes.
    const auto size = static_cast<int64_t>(item.Content.size() + item.Path.size() + item.Hash.size());
    // With the limit of 524288, items of 300000, 200000 and 100000 bytes give two batches: the
    // first two add up to 500000, and the third would make 600000. The check for an empty batch
    // keeps an oversized item from closing one with nothing in it.
    if (!current.empty() && (current.size() >= uploadBatchMaxFiles || bytes + size > uploadBatchMaxBytes)) {
      batches.push_back(std::move(current));
      // A moved-from vector is valid but its contents are unspecified, so it is cleared before
      // reuse.
      current.clear();
      bytes = 0;
    }
    bytes += size;
    current.push_back(std::move(item));
  }
  if (!current.empty()) batches.push_back(std::move(current));
  return batches;
}

// One file of the binary uploads, under the uploads' shared state.
struct uploadState {
  // Guards the fields below and also what the tasks share from outside: ids, unsupportedPaths and
  // the output stream.
  std::mutex mu;
  std::size_t next = 0;  // the next binary to start
  int failures = 0;
  // Filled in the order the uploads finish, not in the order of the input.
  binaryUploads result;
};

// Sends one binary and records the outcome. Refused content is printed and goes in no list, any
// other error raises the failure count, and an answered upload goes to `uploaded` even when its
// status is unsupported.
void UploadOne(const std::string& rootDir, std::string_view projectID, const FileEntry& entry,
               const pathHashes& baseHashes, const pathSet& knownConflicts, const Client& client,
               progressAccountant* prog, std::unordered_set<std::string>& unsupportedPaths, fileIDs& ids,
               std::ostream& out, uploadState& state) {
  fileTracker track(prog, entry.Size);
  const std::string lowered = ToLower(entry.Path);
  const Conflict conflict = knownConflicts.contains(lowered) ? Conflict::kKnown : Conflict::kNone;
  // Sent with kKeep because other uploads may still be running; pushFiles releases the lock after
  // all of them have joined.
  Result<BinaryUploadResponse> answer =
      client.UploadBinary(projectID, entry.Path, entry.Hash, Lookup(baseHashes, lowered), conflict, rootDir,
                          LockRelease::kKeep, &track);
  // Taken only once the request has returned. Held any earlier, it would make the uploads run one
  // at a time.
  std::lock_guard lock(state.mu);
  if (!answer.ok()) {
    track.restart();
    // A refusal does not count as a failure, so a folder full of refused files cannot reach the
    // failure limit and stop the rest.
    if (const auto* rejected = answer.error().As<httpx::ContentRejectedError>()) {
      PrintNotStored(out, entry.Path, rejected->Text());
      return;
    }
    ++state.failures;
    if (state.result.err.ok()) {
      state.result.err = Error::Wrapping(answer.error(),
                                         fmt::format("upload failed for {}: {}", entry.Path, answer.error()));
    }
    return;
  }
  // The answer may name another path than the one sent; the id is then filed under the answer's
  // path.
  ids.set(answer->Path.empty() ? entry.Path : answer->Path, answer->ID);
  FileEntry uploaded = entry;
  if (!answer->ContentHash.empty()) uploaded.Hash = answer->ContentHash;
  state.result.repairs.add(answer->Renamed, answer->Rewritten);
  if (answer->Resolution == kResolutionConflict) {
    state.result.reconciled.push_back(
        ReconciledFile{entry.Path, std::string(kResolutionConflict), uploaded.Hash, std::nullopt});
  }
  // The key is the local path, because pushFiles looks up entry.Path in this set to move the entry
  // from `uploaded` to the unsupported list.
  if (answer->Status == kStatusUnsupported) {
    unsupportedPaths.insert(entry.Path);
    PrintNotStored(out, entry.Path,
                   answer->Reason.empty() ? std::string(kStatusUnsupported) : answer->Reason);
  }
  state.result.uploaded.push_back(std::move(uploaded));
  track.complete();
}

}  // namespace

binaryUploads uploadBinariesParallel(const std::string& rootDir, std::string_view projectID,
                                     const std::vector<FileEntry>& binaries, const pathHashes& baseHashes,
                                     const pathSet& knownConflicts, const Client& client,
                                     progressAccountant* prog,
                                     std::unordered_set<std::string>& unsupportedPaths, fileIDs& ids,
                                     std::ostream& out) {
  // uploadConcurrency tasks take the binaries in order; each checks the failure count before it
  // starts another, so once the limit is reached nothing new starts and the running ones finish.
  uploadState state;
  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        // Checking the limits and taking the index under one lock gives each binary to exactly one
        // task. The block ends before UploadOne, which locks the same non-recursive mutex itself.
        std::lock_guard lock(state.mu);
        // Uploads already running may still fail after the limit is reached: with 9 failures and 8
        // in flight, the count can end at 17.
        if (state.next >= binaries.size() || state.failures >= maxBinaryUploadFailures) return;
        index = state.next++;
      }
      UploadOne(rootDir, projectID, binaries[index], baseHashes, knownConflicts, client, prog,
                unsupportedPaths, ids, out, state);
    }
  };
  // Three binaries start 3 threads and twenty start 8; an empty list starts none.
  const std::size_t tasks = std::min<std::size_t>(uploadConcurrency, binaries.size());
  std::vector<std::thread> running;
  running.reserve(tasks);
  for (std::size_t i = 0; i < tasks; ++i) running.emplace_back(worker);
  // The threads use `state` and the arguments by reference, so all must end before this function
  // returns. Destroying an unjoined std::thread would also terminate the program.
  for (std::thread& t : running) t.join();
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  return std::move(state.result);
}

// Errors come back inside the result, beside what was gathered so far. A failed batch stops the
// later batches and the binaries, and no error path reaches the separate release at the end.
pushResult pushFiles(const std::string& rootDir, std::string_view projectID,
                     const std::vector<FileEntry>& files, const pathHashes& baseHashes,
                     const pathSet& knownConflicts, const Client& client, bool dev, progressAccountant* prog,
                     LockRelease release, fileIDs& ids, std::ostream& out) {
  pushResult result;
  std::vector<std::string> folders;
  std::vector<FileEntry> folderEntries;
  std::vector<TombstoneItem> tombstones;
  std::vector<FileEntry> tombstoneEntries;
  std::vector<BatchFileItem> items;
  // Points into `files`, which outlives the map. It gives back the scan entry after the batch item
  // has been moved into a request.
  std::unordered_map<std::string, const FileEntry*> markdownEntries;  // by path
  std::vector<FileEntry> binaries;

  for (const FileEntry& entry : files) {
    // The size test comes before the kind test, so an oversized document becomes a tombstone and
    // is never read. A file of exactly maxFileSize bytes is still uploaded.
    if (entry.Path.ends_with('/')) {
      folders.push_back(entry.Path);
      folderEntries.push_back(entry);
    } else if (!dev && entry.Size > maxFileSize) {
      fmt::print(out, "  ⚠ Not stored: {} ({:.1f} MB exceeds {:.1f} MB upload limit)\n", entry.Path,
                 static_cast<double>(entry.Size) / kBytesPerMB,
                 static_cast<double>(maxFileSize) / kBytesPerMB);
      tombstones.push_back(
          TombstoneItem{entry.Path, entry.Hash, entry.Size, std::string(kTombstoneTooLarge)});
      tombstoneEntries.push_back(entry);
    } else if (protocol::IsMarkdown(entry.Path)) {
      auto text = readForSync(filepath::Join(rootDir, filepath::FromSlash(entry.Path)));
      if (!text.ok()) {
        result.err = Error::Wrap(text.error(), "failed to read " + entry.Path);
        return result;
      }
      const std::string lowered = ToLower(entry.Path);
      items.push_back(BatchFileItem{entry.Path, entry.Hash, std::move(*text), Lookup(baseHashes, lowered),
                                    knownConflicts.contains(lowered)});
      markdownEntries[entry.Path] = &entry;
    } else {
      binaries.push_back(entry);
    }
  }

  const std::size_t markdownCount = items.size();
  std::vector<std::vector<BatchFileItem>> batches = SplitBatches(std::move(items));
  if (markdownCount > 0 || !tombstones.empty() || !folders.empty()) {
    std::string line = fmt::format("  Pushing {} markdown file(s)", markdownCount);
    if (!tombstones.empty()) line += fmt::format(" + {} tombstone(s)", tombstones.size());
    if (!folders.empty()) line += fmt::format(" + {} folder(s)", folders.size());
    fmt::print(out, "{}...\n", line);
    // Folders and tombstones travel with the first batch, so without documents an empty batch is
    // added to carry them.
    if (batches.empty()) batches.emplace_back();
  }

  std::unordered_set<std::string> unsupportedPaths;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const bool first = i == 0;
    const bool last = i + 1 == batches.size();
    // Paths and sizes are noted now because the batch is moved into the request below.
    std::vector<std::string> sentPaths;
    int64_t bytes = 0;
    for (const BatchFileItem& item : batches[i]) {
      sentPaths.push_back(item.Path);
      bytes += markdownEntries.at(item.Path)->Size;
    }
    // Releasing here with binaries still to come would give up the lock before their uploads.
    const LockRelease batchRelease = last && release == LockRelease::kRelease && binaries.empty()
                                         ? LockRelease::kRelease
                                         : LockRelease::kKeep;
    auto answer = client.UploadBatch(projectID, std::move(batches[i]),
                                     first ? tombstones : std::vector<TombstoneItem>{},
                                     first ? folders : std::vector<std::string>{}, batchRelease);
    if (!answer.ok()) {
      result.err = Error::Wrap(answer.error(), "batch upload failed");
      return result;
    }
    for (const UnsupportedFile& refused : answer->Unsupported) {
      unsupportedPaths.insert(refused.Path);
      PrintNotStored(out, refused.Path, refused.Reason);
    }
    result.repairs.add(answer->Renamed, answer->Rewritten);
    result.reconciled.insert(result.reconciled.end(), answer->Reconciled.begin(), answer->Reconciled.end());
    for (const StoredFile& stored : answer->Stored) ids.set(stored.Path, stored.ID);

    // The answer names the refused files, so a sent path missing from the set counts as pushed.
    for (const std::string& path : sentPaths) {
      const FileEntry& entry = *markdownEntries.at(path);
      (unsupportedPaths.contains(path) ? result.unsupported : result.pushed).push_back(entry);
    }
    int64_t count = static_cast<int64_t>(sentPaths.size());
    // Folders and tombstones went out with this batch and are recorded once. They add to the item
    // count but not to the bytes.
    if (first) {
      result.pushed.insert(result.pushed.end(), folderEntries.begin(), folderEntries.end());
      result.unsupported.insert(result.unsupported.end(), tombstoneEntries.begin(), tombstoneEntries.end());
      count += static_cast<int64_t>(tombstones.size() + folders.size());
    }
    Advance(prog, count, bytes);
  }

  if (binaries.empty()) return result;
  fmt::print(out, "  Pushing {} binary file(s)...\n", binaries.size());
  binaryUploads uploads = uploadBinariesParallel(rootDir, projectID, binaries, baseHashes, knownConflicts,
                                                 client, prog, unsupportedPaths, ids, out);
  // Taken over before the error is checked, so a failed stage still reports the files that were
  // stored.
  result.repairs.add(uploads.repairs);
  result.reconciled.insert(result.reconciled.end(), uploads.reconciled.begin(), uploads.reconciled.end());
  for (FileEntry& entry : uploads.uploaded) {
    (unsupportedPaths.contains(entry.Path) ? result.unsupported : result.pushed).push_back(std::move(entry));
  }
  if (!uploads.err.ok()) {
    result.err = uploads.err;
    return result;
  }
  // The batches did not carry the release, since binaries followed; a failed release is
  // covered by the run's own release at its end.
  if (release == LockRelease::kRelease) (void)client.Release(projectID);
  return result;
}

}  // namespace vq::sync
