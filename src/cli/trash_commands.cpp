/*
 * Lists, restores and empties the trash of one project, whose root the caller passes in. Each
 * handler works on batches, the groups of files that were trashed together, and leaves the file
 * work to the sync functions. Restoring accepts "latest" or a batch id, and emptying asks first
 * unless it was already confirmed.
 */
#include "cli/trash_commands.h"

#include <fmt/format.h>

#include "base/text.h"
#include "sync/trash_batch.h"
#include "sync/trash_restore.h"

namespace vq::cli {

namespace {

// Limits the paths shown for each batch: one with 13 files lists 10 and then "... and 3 more".
constexpr std::size_t kListedPaths = 10;

// The first match wins, so a reviewed batch no longer shows a warning, and a large conflict batch
// is tagged as a conflict and not as bulk.
std::string tagOf(const sync::TrashBatch& batch) {
  if (batch.Reviewed) return "  (reviewed)";
  if (batch.Reason == sync::reasonLeftSyncScope) return "  moved out of sync";
  if (batch.Reason == sync::reasonConflict) return "  ⚠ conflict";
  if (batch.IsBulk(sync::DefaultBulkDeleteThreshold)) return "  ⚠ bulk";
  return "";
}

// `heading` must be a valid format string with a place for the count. As it is checked only at run
// time, a bad one throws instead of failing to compile.
void printList(std::ostream& out, std::string_view heading, const std::vector<std::string>& paths) {
  out << fmt::format(fmt::runtime(heading), paths.size());
  for (const std::string& p : paths) out << "  " << p << "\n";
}

}  // namespace

// Anything but "latest" is returned as given, without checking that such a batch exists. "latest"
// takes the first entry, so it depends on ListBatches putting the newest batch in front.
Result<std::string> resolveBatchID(const std::string& rootDir, std::string_view arg) {
  if (arg != "latest") return std::string(arg);
  VQ_ASSIGN_OR_RETURN(std::vector<sync::TrashBatch> batches, sync::ListBatches(rootDir));
  if (batches.empty()) return Error::New("trash is empty");
  return batches.front().BatchID;
}

Error RunTrashList(const std::string& rootDir, TimePoint now, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::vector<sync::TrashBatch> batches, sync::ListBatches(rootDir));
  if (batches.empty()) {
    out << "Trash is empty.\n";
    return Error();
  }
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const sync::TrashBatch& batch = batches[i];
    if (i > 0) out << "\n";
    // Rounded down to whole seconds, so 59.8 seconds count as 59.
    const auto age = std::chrono::floor<std::chrono::seconds>(now - batch.CreatedAt);
    out << fmt::format("{} — {} file(s), {} ago{}\n", batch.BatchID, batch.Files.size(), FormatDuration(age),
                       tagOf(batch));
    if (!batch.Reason.empty()) out << fmt::format("  reason: {}\n", batch.Reason);
    for (std::size_t j = 0; j < batch.Files.size() && j < kListedPaths; ++j) {
      out << "  " << batch.Files[j].Path << "\n";
    }
    if (batch.Files.size() > kListedPaths)
      out << fmt::format("  ... and {} more\n", batch.Files.size() - kListedPaths);
  }
  return Error();
}

Error RunTrashRestore(const std::string& rootDir, const std::vector<std::string>& args, std::ostream& out) {
  // `args` holds the batch first and then the paths; at() throws when it is empty. With only a
  // batch given, `paths` is empty.
  VQ_ASSIGN_OR_RETURN(std::string batchID, resolveBatchID(rootDir, args.at(0)));
  const std::vector<std::string> paths(args.begin() + 1, args.end());
  sync::RestoreResult result;
  // The counts come back through `result`; on an error nothing is printed.
  VQ_TRY(sync::RestoreBatchFiles(rootDir, batchID, paths, result));
  out << fmt::format("Restored {} file(s) from {}.\n", result.Restored, batchID);
  if (!result.Skipped.empty()) {
    printList(out, "\n{} file(s) skipped (path already exists locally):\n", result.Skipped);
    out << "\nThe trashed copies are still in .vq-trash. Move or delete the\n"
           "local file then re-run restore to recover them.\n";
  }
  if (!result.Missing.empty()) {
    printList(out, "\n{} file(s) no longer in the trash, nothing to restore (dropped from the batch):\n",
              result.Missing);
  }
  out << "\nNext sync will push the restored file(s) back to the server.\n";
  return Error();
}

Error RunTrashEmpty(const std::string& rootDir, Confirmed confirmed, std::istream& in, std::ostream& out) {
  // Listed before asking, so an empty trash never prompts and the question can give the totals.
  VQ_ASSIGN_OR_RETURN(std::vector<sync::TrashBatch> batches, sync::ListBatches(rootDir));
  if (batches.empty()) {
    out << "Trash is already empty.\n";
    return Error();
  }
  if (confirmed == Confirmed::kNo) {
    std::size_t files = 0;
    for (const sync::TrashBatch& batch : batches) files += batch.Files.size();
    out << fmt::format("This will permanently delete {} file(s) across {} batch(es). Continue? [y/N] ", files,
                       batches.size())
        << std::flush;
    // Anything but a yes, end of input included, cancels with success and leaves the trash as it
    // is.
    if (!readYes(in)) {
      out << "Cancelled.\n";
      return Error();
    }
  }
  VQ_TRY(sync::EmptyTrash(rootDir));
  out << "Trash emptied.\n";
  return Error();
}

}  // namespace vq::cli
