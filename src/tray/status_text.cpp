/*
 * Turns sync state into menu text. statusView picks one line for an engine's status, using
 * friendlyError for failures and syncedLine, with formatAgo, for a finished pass. alertCopy words
 * a trash batch by its reason. Nothing here keeps state between calls; the current time comes in
 * as an argument.
 */
#include "tray/status_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <vector>

#include "base/text.h"

namespace vq::tray {
namespace {

using std::chrono::nanoseconds;

// Rounds half away from zero, as durations round to a unit.
int64_t roundTo(nanoseconds d, nanoseconds unit) {
  const int64_t n = d.count();
  const int64_t u = unit.count();
  const int64_t q = n / u;
  const int64_t r = n % u;
  // Doubling the remainder tests for half a unit without a division: 90 s in minutes gives q = 1
  // and r = 30 s, and 60 >= 60 rounds up to 2.
  return r * 2 >= u ? q + 1 : q;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool containsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (contains(s, p)) return true;
  }
  return false;
}

void trimPrefix(std::string_view& s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
}

constexpr size_t kMaxErrorBytes = 50;
// Leaves three bytes for the "..." within kMaxErrorBytes: 47 + 3 = 50.
constexpr size_t kCutErrorBytes = 47;

}  // namespace

std::string formatAgo(nanoseconds d) {
  // The test uses the unrounded time, so 59.6 s reads "60s" and not "1m".
  if (d < std::chrono::seconds(60)) return fmt::format("{}s", roundTo(d, std::chrono::seconds(1)));
  // Larger units derive from these rounded minutes, so 59 min 30 s becomes 60 and reads "1h",
  // never "60m".
  const int64_t minutes = roundTo(d, std::chrono::minutes(1));
  if (minutes < 60) return fmt::format("{}m", minutes);
  const int64_t hours = minutes / 60;
  if (hours >= 24) {
    const int64_t days = hours / 24;
    const int64_t restHours = hours % 24;
    // Minutes are dropped from a day on: 25 h 59 min reads "1d 1h".
    return restHours == 0 ? fmt::format("{}d", days) : fmt::format("{}d {}h", days, restHours);
  }
  const int64_t restMinutes = minutes % 60;
  return restMinutes == 0 ? fmt::format("{}h", hours) : fmt::format("{}h {}m", hours, restMinutes);
}

std::string plural(int64_t n, std::string_view noun) {
  if (n == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", n, noun);
}

std::string friendlyError(std::string_view raw) {
  struct Wording {
    std::initializer_list<std::string_view> parts;
    std::string_view text;
  };
  // The first matching row wins, so a message holding both "(404)" and "timeout" reads "Project
  // not found". The upgrade row stands first to outrank any status code in the same message.
  static const std::array<Wording, 7> table = {{
      {{"\nUpgrade: http"}, "Upgrade required to sync"},
      {{"(404)"}, "Project not found"},
      {{"(401)"}, "Not authorized"},
      {{"(403)"}, "Request blocked"},
      {{"(400)"}, "Project configuration error"},
      {{"(500)", "(502)", "(503)", "(504)"}, "Server error"},
      {{"no such host", "connection refused", "timeout", "no route to host"}, "Connection failed"},
  }};
  for (const Wording& w : table) {
    if (containsAny(raw, w.parts)) return std::string(w.text);
  }
  std::string_view rest = raw;
  // Each prefix is removed at most once, in this order: "failed to get diff: sync error: x"
  // becomes "x", while the reverse nesting keeps its inner prefix.
  trimPrefix(rest, "failed to get diff: ");
  trimPrefix(rest, "sync error: ");
  trimPrefix(rest, "batch upload failed: ");
  if (rest.starts_with("upload failed for ")) {
    // Drops the file name as well: "upload failed for a.txt: disk full" leaves "disk full".
    // Without a ": " the text stays whole.
    if (size_t colon = rest.find(": "); colon != std::string_view::npos) rest.remove_prefix(colon + 2);
  }
  if (rest.size() <= kMaxErrorBytes) return std::string(rest);
  // Cut on a character boundary, so that a menu never shows half a character.
  size_t cut = kCutErrorBytes;
  while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
  // If byte 47 is the second byte of a two-byte character, cut steps back to 46 and the result is
  // 49 bytes long.
  return std::string(rest.substr(0, cut)) + "...";
}

std::string syncedLine(const sync::SyncStatus& s, nanoseconds since) {
  std::string line = fmt::format("  Synced {} ago", formatAgo(since));
  // Collected first, so that the dot appears only when there is something to follow it and the
  // comma only between two clauses.
  std::vector<std::string> clauses;
  if (s.Merged > 0) clauses.push_back(plural(s.Merged, "file") + " merged");
  if (s.Displaced > 0) clauses.push_back(plural(s.Displaced, "file") + " replaced the server's");
  if (!clauses.empty()) line += fmt::format(" · {}", fmt::join(clauses, ", "));
  return line;
}

StatusView statusView(const sync::SyncStatus& s, TimePoint now) {
  // A total of zero has no percentage to show, so such a status falls through to the rules below.
  if (s.Progress && s.Progress->Total > 0) {
    return {fmt::format("  Syncing... ({}%)", s.Progress->Percent()), false, false, std::nullopt};
  }
  // Tested before Running, as the error is, so a stopped engine still shows why it needs attention
  // instead of "Paused".
  if (!s.UpgradeURL.empty()) return {"  Upgrade required to sync", true, true, s.UpgradeURL};
  if (!s.LastError.empty()) return {"  " + friendlyError(s.LastError), true, false, std::nullopt};
  // Needs a finished pass to count from; a running engine without one gets the plain "Syncing..."
  // below.
  if (s.Running && s.LastSyncAt) return {syncedLine(s, now - *s.LastSyncAt), false, false, std::nullopt};
  if (s.Running) return {"  Syncing...", false, false, std::nullopt};
  return {"  Paused", std::nullopt, std::nullopt, std::nullopt};
}

AlertCopy alertCopy(std::string_view projectName, const sync::TrashBatch& b) {
  const std::string files = plural(static_cast<int64_t>(b.Files.size()), "file");
  const std::string name = Quote(projectName);
  if (b.Reason == sync::reasonLeftSyncScope) {
    return {
        fmt::format("  {} moved out of this folder's sync", files), "  Show my copies",
        "Tomekeep: files moved out of sync",
        fmt::format("{} in {} moved into a folder this copy doesn't sync. The server still has them; your "
                    "copies are in .vq-trash.",
                    files, name)};
  }
  if (b.Reason == sync::reasonConflict) {
    return {fmt::format("  ⚠ {} had conflicting edits", files), "  Show my copies",
            "Tomekeep: conflicting edits",
            fmt::format(
                "The server's copy won for {} in {}. Your version is kept in .vq-trash — open the menu bar "
                "to look at it.",
                files, name)};
  }
  // Any other reason is worded as a bulk delete, the one case whose action offers to restore the
  // files instead of showing copies.
  return {fmt::format("  ⚠ Sync moved {} to trash", files), "  Restore them", "Tomekeep: bulk delete",
          fmt::format("Sync moved {} in {} to trash. Open the menu bar to review or restore.", files, name)};
}

}  // namespace vq::tray
