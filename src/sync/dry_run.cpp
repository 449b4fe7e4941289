/*
 * Turns a scan and the server's diff into a plan and prints it as text. PreviewRun scans the
 * folder, sends the manifest for a diff, drops the paths the server reports as out of region, and
 * hands the rest to planPass, whose plan describePlan prints. Scan and diff errors end the run
 * before a plan is made, except that an unbound folder's project may be missing.
 */
#include "sync/dry_run.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/unicode.h"
#include "httpx/errors.h"
#include "sync/binding.h"
#include "sync/path_index.h"
#include "sync/regions.h"
#include "sync/scan.h"
#include "sync/scan_diff.h"

namespace vq::sync {

using protocol::FileEntry;

namespace {

template <class T, class PathFn>
void listSection(std::ostream& out, std::string_view heading, const std::vector<T>& items, PathFn path) {
  // An empty list prints nothing, heading included, so the output names only the kinds of change
  // the plan holds.
  if (items.empty()) return;
  fmt::print(out, "  {} ({}):\n", heading, items.size());
  for (const T& item : items) fmt::print(out, "    {}\n", path(item));
}

}  // namespace

void describePlan(const PassPlan& plan, std::ostream& out) {
  if (plan.upToDate()) {
    fmt::print(out, "Already up to date.\n");
    return;
  }
  std::vector<FileEntry> pushes, merges;
  // Conflicts are looked up by lower-cased path, so a push of "Docs/A.md" is listed as a merge
  // when the set holds "docs/a.md".
  for (const FileEntry& e : plan.pushPaths) {
    (plan.knownConflicts.count(ToLower(e.Path)) > 0 ? merges : pushes).push_back(e);
  }
  // The spelled-out return type makes these lambdas return a reference into the list; a plain
  // lambda would copy each string.
  auto entryPath = [](const FileEntry& e) -> const std::string& { return e.Path; };
  auto plain = [](const std::string& p) -> const std::string& { return p; };
  listSection(out, "Would rename here, as renamed on the server", plan.views.Plan.LocalMoves,
              [](const LocalMove& m) { return fmt::format("{} → {}", m.From, m.To); });
  listSection(out, "Would rename on the server", plan.views.Plan.Renames,
              [](const protocol::MoveItem& m) { return fmt::format("{} → {}", m.From, m.To); });
  listSection(out, "Would push", pushes, entryPath);
  listSection(out, "Would push for the server to merge (changed on both sides)", merges, entryPath);
  listSection(out, "Would pull", plan.pullPaths, plain);
  listSection(out, "Would delete on the server", plan.deleteServerPaths, plain);
  listSection(out, "Would move to the trash here (or remove if an empty folder)", plan.deleteLocalPaths, plain);
  fmt::print(out, "Dry run: nothing was changed.\n");
}

Error PreviewRun(const std::string& rootDir, std::string_view projectName, const Client& client, std::ostream& out) {
  ScanResult scan = BuildManifest(rootDir, out);
  if (!scan.error.ok()) return Error::Wrap(scan.error, "failed to scan files");

  protocol::DiffRequest request;
  request.ProjectName = std::string(projectName);
  request.ProjectID = LoadBinding(rootDir);
  const bool bound = !request.ProjectID.empty();
  // Without a holder the diff takes no lock and never creates the project.
  ScanDiff sent = diffScan(client, request, scan);
  PlainLists lists = toPlain(scan, sent.serverFiles);
  Result<protocol::DiffResponse>& diff = sent.diff;
  protocol::DiffResponse answer;
  if (diff.ok()) {
    answer = std::move(*diff);
  } else if (!(!bound && diff.error().Is(httpx::ErrProjectNotFound()))) {
    // A folder already bound to a project ends here even on not-found; only an unbound one goes
    // on, with an empty answer.
    return Error::Wrap(diff.error(), "failed to get diff");
  }  // else a project the server does not know yet: everything would be pushed

  if (!answer.OutOfRegion.empty()) fmt::print(out, "{}\n", describeOutOfRegion(answer.OutOfRegion));
  // This must come before planning, or files outside the region would be listed as pushes.
  std::vector<FileEntry> manifest = withoutPaths(std::move(lists.manifest), answer.OutOfRegion);
  describePlan(planPass(std::move(manifest), scan.excluded, std::move(lists.serverFiles), std::move(lists.cache), out),
               out);
  return Error();
}

}  // namespace vq::sync
