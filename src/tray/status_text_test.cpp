// The wording of the tray's status and alert lines.
#include "tray/status_text.h"

#include <gtest/gtest.h>

namespace vq::tray {
namespace {

using namespace std::chrono_literals;

TEST(StatusTextTest, FormatAgoRoundsToTheUnitItShows) {
  const struct {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0s, "0s"},       {59400ms, "59s"},         {59600ms, "60s"},    {90s, "2m"},
      {89s, "1m"},      {59min + 29s, "59m"},     {59min + 30s, "1h"}, {60min, "1h"},
      {61min, "1h 1m"}, {23h + 59min, "23h 59m"}, {24h, "1d"},         {25h, "1d 1h"},
      {48h, "2d"},      {49h + 10min, "2d 1h"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatAgo(c.d), c.want) << c.d.count();
}

TEST(StatusTextTest, PluralAddsAnSExceptForOne) {
  EXPECT_EQ(plural(0, "file"), "0 files");
  EXPECT_EQ(plural(1, "file"), "1 file");
  EXPECT_EQ(plural(12, "file"), "12 files");
}

// The first row holds both an upgrade notice and a 404, so the notice has to win over the status
// code or it would read as a missing project. Errors of no known kind lose their wrapping
// prefixes, and the file path with them, but keep any further colons.
TEST(StatusTextTest, FriendlyErrorNamesKnownFailuresAndShortensTheRest) {
  // Sixty bytes is past the limit and comes out as 47 bytes plus three dots, 50 in all; the row of
  // exactly 50 passes unchanged.
  const std::string sixty(60, 'x');
  const struct {
    std::string raw;
    std::string want;
  } cases[] = {
      {"sync refused\nUpgrade: https://app.example/billing (404)", "Upgrade required to sync"},
      {"failed to get diff: project missing (404)", "Project not found"},
      {"failed to get diff: unauthorized (401)", "Not authorized"},
      {"blocked (403)", "Request blocked"},
      {"bad request (400)", "Project configuration error"},
      {"failed to get diff: unavailable (503)", "Server error"},
      {"gateway (502)", "Server error"},
      {"dial tcp: connection refused", "Connection failed"},
      {"dial tcp: lookup api.x: no such host", "Connection failed"},
      {"request timeout", "Connection failed"},
      {"failed to get diff: sync error: something odd", "something odd"},
      // Only in this order: a second "failed to get diff: " after "sync error: " stays.
      {"sync error: failed to get diff: odd", "failed to get diff: odd"},
      {"batch upload failed: upload failed for Library/NPCs/Bree.md: file too large", "file too large"},
      {"upload failed for a.png: too big: really", "too big: really"},
      {"upload failed for a.png without a colon", "upload failed for a.png without a colon"},
      {std::string(50, 'y'), std::string(50, 'y')},
      {sixty, std::string(47, 'x') + "..."},
      // The cut never splits a character: "é" would straddle byte 47.
      {std::string(46, 'a') + "é" + std::string(10, 'b'), std::string(46, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(friendlyError(c.raw), c.want) << c.raw;
}

// Several statuses start as copies of earlier ones, so they also meet the conditions of weaker
// rules, and the expected line shows which rule wins.
TEST(StatusTextTest, StatusRulesFirstMatchWins) {
  const TimePoint now = TimePoint(std::chrono::hours(500000));
  sync::SyncStatus running;
  running.Running = true;
  sync::SyncStatus synced = running;
  synced.LastSyncAt = now - 3min;
  synced.Merged = 2;
  synced.Displaced = 1;
  sync::SyncStatus progress = synced;
  progress.Progress = sync::SyncProgress{3, 4, 0, 0};
  sync::SyncStatus planless = progress;
  // A total of zero gives no percentage, so this status must fall through to the upgrade rule even
  // though Progress is set.
  planless.Progress = sync::SyncProgress{0, 0, 0, 0};
  planless.UpgradeURL = "https://app.example/billing";
  planless.LastError = "plan required (402)";
  sync::SyncStatus failed = synced;
  // LastSyncAt and Merged are still set from the copy, so this row shows that an error hides the
  // synced line.
  failed.LastError = "failed to get diff: boom (500)";
  sync::SyncStatus stopped;
  // Running stays false here, and a past sync must not turn Paused into a synced line.
  stopped.LastSyncAt = now;

  const struct {
    const char* name;
    sync::SyncStatus s;
    StatusView want;
  } cases[] = {
      {"progress", progress, {"  Syncing... (75%)", false, false, std::nullopt}},
      {"upgrade", planless, {"  Upgrade required to sync", true, true, "https://app.example/billing"}},
      {"error", failed, {"  Server error", true, false, std::nullopt}},
      {"synced",
       synced,
       {"  Synced 3m ago · 2 files merged, 1 file replaced the server's", false, false, std::nullopt}},
      {"syncing", running, {"  Syncing...", false, false, std::nullopt}},
      {"paused", stopped, {"  Paused", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    // The optional flags are compared as they are, because unset differs from false:
    // setProjectStatus then leaves the item's visibility alone, as for a paused project.
    const StatusView got = statusView(c.s, now);
    EXPECT_EQ(got.line, c.want.line) << c.name;
    EXPECT_EQ(got.showRemove, c.want.showRemove) << c.name;
    EXPECT_EQ(got.showUpgrade, c.want.showUpgrade) << c.name;
    EXPECT_EQ(got.upgradeURL, c.want.upgradeURL) << c.name;
  }
  sync::SyncStatus quiet = running;
  quiet.LastSyncAt = now - 10s;
  EXPECT_EQ(statusView(quiet, now).line, "  Synced 10s ago");
}

TEST(StatusTextTest, AlertCopyFollowsTheBatchReason) {
  sync::TrashBatch b;
  // Only the number of files shows in the texts, so default entries will do.
  b.Files.resize(12);
  b.Reason = "server_delete";
  AlertCopy bulk = alertCopy("Dragons", b);
  EXPECT_EQ(bulk.title, "  ⚠ Sync moved 12 files to trash");
  EXPECT_EQ(bulk.action, "  Restore them");
  EXPECT_EQ(bulk.notifyTitle, "Tomekeep: bulk delete");
  EXPECT_EQ(bulk.notifyBody,
            "Sync moved 12 files in \"Dragons\" to trash. Open the menu bar to review or restore.");

  b.Reason = "left_sync_scope";
  AlertCopy scope = alertCopy("Dragons", b);
  EXPECT_EQ(scope.title, "  12 files moved out of this folder's sync");
  EXPECT_EQ(scope.action, "  Show my copies");
  EXPECT_EQ(scope.notifyTitle, "Tomekeep: files moved out of sync");
  EXPECT_EQ(
      scope.notifyBody,
      "12 files in \"Dragons\" moved into a folder this copy doesn't sync. The server still has them; your "
      "copies are in .vq-trash.");

  b.Reason = "conflict";
  // One file checks the singular wording, and the quote in the project name must come out escaped
  // inside the quoted name of the notification.
  b.Files.resize(1);
  AlertCopy conflict = alertCopy("Dra\"gons", b);
  EXPECT_EQ(conflict.title, "  ⚠ 1 file had conflicting edits");
  EXPECT_EQ(conflict.action, "  Show my copies");
  EXPECT_EQ(conflict.notifyTitle, "Tomekeep: conflicting edits");
  EXPECT_EQ(conflict.notifyBody,
            "The server's copy won for 1 file in \"Dra\\\"gons\". Your version is kept in .vq-trash — open "
            "the menu "
            "bar to look at it.");
}

}  // namespace
}  // namespace vq::tray
