/*
 * Prints version entries and file summaries as aligned text columns. Both printers deal with an
 * empty list first, with a message and a hint to sync, and otherwise write a header, one row per
 * element in the order received and a closing blank line. Nothing is sorted here, so the caller's
 * order decides which version counts as the latest. The wording of times comes from the
 * `TimeTexts` passed in, so the rows of one listing are measured from the same moment.
 */
#include "history/listing.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>

#include "base/unicode.h"

namespace vq::history {

namespace {

constexpr char kStartTracking[] = "  Run `vq sync` to start tracking history.\n";

// `s` padded with spaces on the right to `width` characters (runes, not bytes).
std::string padRight(const std::string& s, std::size_t width) {
  std::size_t runes = 0;
  // Each pass drops one rune's bytes from the view, so "März" counts as 4 although it takes 5
  // bytes.
  for (std::string_view rest = s; !rest.empty(); ++runes) rest.remove_prefix(DecodeRune(rest).width);
  // Text already at the width is returned whole, which also keeps the unsigned subtraction from
  // wrapping.
  return runes >= width ? s : s + std::string(width - runes, ' ');
}

}  // namespace

void PrintFileHistory(std::ostream& out, const std::string& path,
                      const std::vector<protocol::VersionEntry>& versions, bool deleted,
                      const TimeTexts& times) {
  if (versions.empty()) {
    fmt::print(out, "  No versions found for {}.\n{}", path, kStartTracking);
    return;
  }
  // The newest version's number doubles as the count, so a list that starts at 9 is headed "9
  // versions" however many rows follow.
  const int64_t total = versions.front().Version;
  fmt::print(out, "\n  {} — {} version{}{}\n\n", path, total, total == 1 ? "" : "s",
             deleted ? " (deleted)" : "");
  fmt::print(out, "  {}  {}  {}\n", padRight("#", 4), padRight("When", 18), "Synced");
  for (const protocol::VersionEntry& v : versions) {
    std::string when = times.Relative(v.SyncedAt);
    const char* note = "";
    // Tested before version 1, so a file with a single version is marked as latest and not as
    // first synced.
    if (v.Version == total) {
      if (deleted) {
        note = "  ← last version before deletion";
      } else {
        note = "  ← latest";
        // A live file's newest row shows "current" in place of its age; a deleted file has no
        // current version and keeps the age.
        when = "current";
      }
    } else if (v.Version == 1) {
      note = "  ← first synced";
    }
    fmt::print(out, "  {:<4}  {}  {}{}\n", v.Version, padRight(when, 18), times.Timestamp(v.SyncedAt), note);
  }
  out << "\n";
}

void PrintProjectHistory(std::ostream& out, const std::string& label,
                         const std::vector<protocol::FileSummary>& files, const TimeTexts& times) {
  if (files.empty()) {
    fmt::print(out, "  No file history found.\n{}", kStartTracking);
    return;
  }
  constexpr std::size_t kMaxPath = 50;
  fmt::print(out, "\n  {}\n\n", label);
  std::size_t width = 0;
  for (const protocol::FileSummary& f : files) width = std::max(width, f.Path.size());
  width = std::min(width, kMaxPath);
  for (const protocol::FileSummary& f : files) {
    // Three dots and the last 47 bytes make exactly 50, and keeping the tail preserves the file
    // name.
    const std::string shown =
        f.Path.size() > kMaxPath ? "..." + f.Path.substr(f.Path.size() - (kMaxPath - 3)) : f.Path;
    const std::string versions = fmt::format("{} version{}", f.VersionCount, f.VersionCount == 1 ? "" : "s");
    // `shown` is at most `width` bytes, so the subtraction cannot wrap: "a.md" beside a 50-byte
    // path gets 50 - 4 + 2 = 48 spaces.
    fmt::print(out, "  {}{}{}  last changed {}{}\n", shown, std::string(width - shown.size() + 2, ' '),
               padRight(versions, 12), times.Relative(f.LastChangedAt), f.Deleted ? "  (deleted)" : "");
  }
  out << "\n";
}

}  // namespace vq::history
