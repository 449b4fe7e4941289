/*
 * Compares complete printed listings with literal text, so a change in spacing, arrows or blank
 * lines fails a test. A fixed noon clock and a zero zone offset keep the ages and clock times
 * independent of the machine that runs them.
 */
#include "history/listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vq::history {
namespace {

using namespace std::chrono;

const TimePoint kNow = sys_days(year(2026) / March / 20) + hours(12);
// The offset function ignores its argument and returns zero, so the Synced column reads in UTC.
const TimeTexts kTimes(kNow, [](TimePoint) { return seconds(0); });

// Fills in the number and the time, the two fields the file listing reads.
protocol::VersionEntry Version(int64_t n, std::string syncedAt) {
  protocol::VersionEntry v;
  v.Version = n;
  v.SyncedAt = std::move(syncedAt);
  return v;
}

std::string FileListing(const std::vector<protocol::VersionEntry>& versions, bool deleted) {
  std::ostringstream out;
  PrintFileHistory(out, "npcs/goblin.md", versions, deleted, kTimes);
  return out.str();
}

TEST(PrintFileHistoryTest, MarksTheLatestAndTheFirstVersion) {
  // At noon on Mar 20, version 2 is 44.5 hours old and so reads "yesterday"; "bogus" does not
  // parse and appears unchanged in both time columns.
  const std::vector<protocol::VersionEntry> versions = {
      Version(3, "2026-03-20T09:00:00Z"), Version(2, "2026-03-18T15:30:00Z"), Version(1, "bogus")};
  EXPECT_EQ(FileListing(versions, false),
            "\n  npcs/goblin.md — 3 versions\n\n"
            "  #     When                Synced\n"
            "  3     current             Mar 20, 9:00 AM  ← latest\n"
            "  2     yesterday           Mar 18, 3:30 PM\n"
            "  1     bogus               bogus  ← first synced\n\n");
  // With the same versions marked deleted, the top row changes from "current" to its real age of 3
  // hours, and the heading and note change with it.
  EXPECT_EQ(FileListing(versions, true),
            "\n  npcs/goblin.md — 3 versions (deleted)\n\n"
            "  #     When                Synced\n"
            "  3     3 hours ago         Mar 20, 9:00 AM  ← last version before deletion\n"
            "  2     yesterday           Mar 18, 3:30 PM\n"
            "  1     bogus               bogus  ← first synced\n\n");
}

// The sole version is both first and latest, and the latest note wins. Its age of 30 seconds would
// read "just now" if "current" did not replace it.
TEST(PrintFileHistoryTest, OneVersionAndNone) {
  EXPECT_EQ(FileListing({Version(1, "2026-03-20T11:59:30Z")}, false),
            "\n  npcs/goblin.md — 1 version\n\n"
            "  #     When                Synced\n"
            "  1     current             Mar 20, 11:59 AM  ← latest\n\n");
  EXPECT_EQ(FileListing({}, false),
            "  No versions found for npcs/goblin.md.\n  Run `vq sync` to start tracking history.\n");
}

TEST(PrintFileHistoryTest, PadsByCharactersNotBytes) {
  // "März" needs 14 spaces to fill 18 characters; counting its 5 bytes would give 13 and shift the
  // next column.
  const std::string listing = FileListing({Version(2, "2026-03-20T11:00:00Z"), Version(1, "März")}, false);
  EXPECT_NE(listing.find("  1     März                März  ← first synced\n"), std::string::npos) << listing;
}

TEST(PrintProjectHistoryTest, ShortensLongPathsAndAlignsTheColumn) {
  const std::string longPath = "Library/Campaigns/The Long Dark/Sessions/session-12.md";  // 54 bytes
  // Guards the premise of the test: a path of 50 bytes or fewer would not be shortened.
  ASSERT_EQ(longPath.size(), 54u);
  std::ostringstream out;
  PrintProjectHistory(
      out, "Recent file history",
      {{"a.md", 1, "2026-03-20T11:00:00Z", false}, {longPath, 12, "2026-03-01T11:00:00Z", true}}, kTimes);
  // The 47 bytes kept are the 50-byte limit less the three dots.
  const std::string shown = "..." + longPath.substr(longPath.size() - 47);
  EXPECT_EQ(out.str(),
            "\n  Recent file history\n\n"
            "  a.md" +
                std::string(48, ' ') +
                "1 version     last changed 1 hour ago\n"
                "  " +
                shown + "  12 versions   last changed Mar 1  (deleted)\n\n");

  std::ostringstream none;
  PrintProjectHistory(none, "x", {}, kTimes);
  EXPECT_EQ(none.str(), "  No file history found.\n  Run `vq sync` to start tracking history.\n");
}

}  // namespace
}  // namespace vq::history
