/*
 * Compares what the latest diff said about regions with what the checkout's remote record holds,
 * and words the resulting messages. noteRegions and reportOutOfRegion both load the record,
 * compare, and save only on a difference; noteRegions gets its text from regionDelta and
 * describeRegionChange. The remaining functions touch no files: they select cache records or build
 * report text from the lists they are given.
 */
#include "sync/regions.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/unicode.h"
#include "config/remote.h"

namespace vq::sync {

namespace {

// Reports list this many paths; the rest are counted.
constexpr std::size_t kListedPaths = 5;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The first paths, one per line after the first, each indented, and the count of the rest.
std::string listPaths(const std::vector<std::string>& paths) {
  // Seven paths give five lines and "… and 2 more"; five or fewer give no count. The indent of the
  // first path comes from the format string in pathReport.
  const std::size_t shown = std::min(paths.size(), kListedPaths);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += "\n  ";
    text += paths[i];
  }
  if (paths.size() > shown) text += fmt::format("\n  … and {} more", paths.size() - shown);
  return text;
}

// "<n> file(s) <what>:", the listed paths, then `advice`; "" for no paths.
std::string pathReport(const std::vector<std::string>& paths, std::string_view what, std::string_view advice) {
  if (paths.empty()) return "";
  return fmt::format("{} file(s) {}:\n  {}\n{}", paths.size(), what, listPaths(paths), advice);
}

}  // namespace

void noteRegions(const std::string& rootDir, const std::vector<std::string>& regions, std::ostream& out) {
  std::optional<config::Remote> remote = config::LoadRemote(rootDir);
  if (!remote) return;
  if (!remote->Regions.empty()) {
    RegionDelta delta = regionDelta(remote->Regions, regions);
    if (std::string change = describeRegionChange(delta.gained, delta.lost); !change.empty()) {
      out << change << "\n";
    }
  }
  // This comparison minds order, while regionDelta does not: the same regions in another order are
  // saved again but announce nothing.
  if (remote->Regions != regions) {
    remote->Regions = regions;
    (void)config::SaveRemote(rootDir, *remote);  // the next pass notes them again
  }
}

bool reportOutOfRegion(const std::string& rootDir, const std::vector<std::string>& paths, bool quiet) {
  std::optional<config::Remote> remote = config::LoadRemote(rootDir);
  // Without a record there is no earlier list to compare with, so a non-empty list is reported at
  // each call, quiet or not.
  if (!remote) return !paths.empty();
  const bool same = remote->OutOfRegion == paths;
  if (!same) {
    remote->OutOfRegion = paths;
    (void)config::SaveRemote(rootDir, *remote);  // at worst the report repeats next time
  }
  // Checked only after saving, so that an empty list clears the stored one and a file that strays
  // again later counts as a change.
  if (paths.empty()) return false;
  return !same || !quiet;
}

OutOfRegionRecords outOfRegionRecords(const CachedManifest& cache, const std::vector<std::string>& paths) {
  OutOfRegionRecords kept;
  if (paths.empty()) return kept;
  std::unordered_set<std::string> outside;
  // Both sides are lowered before comparing, since the cache, the server and the disk may spell
  // one path with different case.
  for (const std::string& path : paths) outside.insert(ToLower(path));
  for (const CachedEntry& e : cache.Files) {
    if (outside.contains(ToLower(e.Path))) kept.Files.push_back({.Path = e.Path, .Hash = e.Hash, .Mtime = e.Mtime});
  }
  for (const protocol::ServerEntry& e : cache.ServerFiles) {
    if (outside.contains(ToLower(e.Path))) kept.ServerFiles.push_back(e);
  }
  return kept;
}

std::string describeOutOfRegion(const std::vector<std::string>& paths) {
  return pathReport(paths, "sit outside the folders you were given and were not uploaded",
                    "Move them inside your folders, or ask the project's owner for access.");
}

std::string DescribeUnwritable(const std::vector<std::string>& paths) {
  return pathReport(paths, "have names this system cannot store and were skipped",
                    "Everything else synced. Rename them in the web app, or on the machine that made them.");
}

RegionDelta regionDelta(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  RegionDelta delta;
  for (const std::string& region : after) {
    if (!contains(before, region)) delta.gained.push_back(region);
  }
  for (const std::string& region : before) {
    // Needs the complete list of gains: going from "Library/NPCs" to "Library" gains the parent
    // and loses nothing.
    if (!contains(after, region) && !coveredBy(delta.gained, region)) delta.lost.push_back(region);
  }
  std::sort(delta.gained.begin(), delta.gained.end());
  std::sort(delta.lost.begin(), delta.lost.end());
  return delta;
}

bool coveredBy(const std::vector<std::string>& roots, const std::string& path) {
  for (const std::string& root : roots) {
    std::string_view trimmed = root;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    // Both "" and "//" end up empty here and cover each path.
    if (trimmed.empty() || path == trimmed) return true;
    // The slash test keeps "Library" from covering "LibraryX", and the size test before it keeps
    // the index inside the path.
    if (path.size() > trimmed.size() && path.starts_with(trimmed) && path[trimmed.size()] == '/') return true;
  }
  return false;
}

std::string describeRegionChange(const std::vector<std::string>& gained,
                                 const std::vector<std::string>& lost) {
  std::string text;
  // The withdrawal comes first. The text ends without a newline, which noteRegions adds when
  // printing.
  if (!lost.empty()) {
    text = fmt::format(
        "Your access to {} was withdrawn. Your local copies are left alone, but nothing in there will sync "
        "again.",
        config::DescribeRegions(lost));
  }
  if (!gained.empty()) {
    if (!text.empty()) text += "\n";
    text += fmt::format("You now have access to {}.", config::DescribeRegions(gained));
  }
  return text;
}

}  // namespace vq::sync
