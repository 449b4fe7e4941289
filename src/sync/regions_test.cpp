/*
 * Checks the pure region functions with tables of cases and exact texts, and the two functions
 * that keep state against a real remote record in a temporary folder. The record tests make
 * several calls in a row on one checkout, because what a call prints or returns depends on what
 * the previous one stored.
 */
#include "sync/regions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/remote.h"
#include "platform/fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;
using Paths = std::vector<std::string>;

// Widening to a parent, or to "" for the whole project, reports a gain only, because the old
// regions lie inside the new one. "Lib/N" is a plain string prefix of "Lib/NPCs" but no parent
// folder of it, so that region is lost.
TEST(RegionDeltaTest, GainsAndLossesSorted) {
  const struct {
    const char* name;
    Paths before, after, gained, lost;
  } cases[] = {
      {"widened to the parent", {"Library/NPCs"}, {"Library"}, {"Library"}, {}},
      {"one withdrawn", {"A", "B"}, {"B"}, {}, {"A"}},
      {"sorted", {"c", "a", "Keep"}, {"Keep", "z", "b"}, {"b", "z"}, {"a", "c"}},
      {"whole project covers all", {"A", "B/C"}, {""}, {""}, {}},
      {"a sibling is no cover", {"Lib/NPCs"}, {"Lib/N"}, {"Lib/N"}, {"Lib/NPCs"}},
      {"same", {"A"}, {"A"}, {}, {}},
  };
  for (const auto& c : cases) {
    RegionDelta delta = regionDelta(c.before, c.after);
    EXPECT_EQ(delta.gained, c.gained) << c.name;
    EXPECT_EQ(delta.lost, c.lost) << c.name;
  }
}

// An empty list of roots covers nothing, while a list holding an empty root covers everything.
// Letter case matters here, unlike in outOfRegionRecords.
TEST(CoveredByTest, RootItselfOrBelow) {
  const struct {
    Paths roots;
    const char* path;
    bool want;
  } cases[] = {
      {{"Library"}, "Library", true},
      {{"Library/"}, "Library/NPCs", true},
      {{"Library"}, "Library/NPCs/a.md", true},
      {{"Library"}, "LibraryX", false},
      {{"Library"}, "library", false},
      {{"//"}, "anything", true},
      {{""}, "anything", true},
      {{}, "anything", false},
      {{"A", "B"}, "B/x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(coveredBy(c.roots, c.path), c.want) << c.path;
}

TEST(RegionChangeTest, Announcements) {
  EXPECT_EQ(describeRegionChange({}, {}), "");
  EXPECT_EQ(describeRegionChange({"Library"}, {}), "You now have access to Library.");
  EXPECT_EQ(describeRegionChange({}, {"A"}),
            "Your access to A was withdrawn. Your local copies are left alone, but nothing in there will "
            "sync again.");
  // With both kinds of change the withdrawal comes first, a newline joins the two and none
  // follows. The empty region is worded as the whole project.
  EXPECT_EQ(
      describeRegionChange({""}, {"A", "B"}),
      "Your access to A, B was withdrawn. Your local copies are left alone, but nothing in there will sync "
      "again.\nYou now have access to the whole project.");
}

// The same file is spelled "Inn.md" in the local records, "inn.md" in the server's and in lower
// case throughout in the query, and both records must be found with their own spelling kept. The
// folder entry "Library/Places/" stays out, as paths are matched whole and not by prefix.
TEST(OutOfRegionRecordsTest, KeepsBothSidesOfThoseFilesOnly) {
  CachedManifest cache;
  cache.Files = {{"Library/Places/Inn.md", "h1", 11},
                 {"Library/NPCs/tanner.md", "h2", 12},
                 {"Library/Places/", "h0", 13}};
  cache.ServerFiles = {{.ID = "a", .Path = "Library/Places/inn.md", .Hash = "h1"},
                       {.ID = "b", .Path = "Library/NPCs/tanner.md", .Hash = "h2"}};

  // The second path has no record on either side, as for a file that was never synced, and adds
  // nothing.
  OutOfRegionRecords kept = outOfRegionRecords(cache, {"library/places/inn.md", "Library/Secrets/new.md"});
  ASSERT_EQ(kept.Files.size(), 1u);
  EXPECT_EQ(kept.Files[0], (protocol::FileEntry{.Path = "Library/Places/Inn.md", .Hash = "h1", .Mtime = 11}));
  ASSERT_EQ(kept.ServerFiles.size(), 1u);
  EXPECT_EQ(kept.ServerFiles[0], cache.ServerFiles[0]);

  kept = outOfRegionRecords(cache, {});
  EXPECT_TRUE(kept.Files.empty());
  EXPECT_TRUE(kept.ServerFiles.empty());
}

TEST(ReportTextTest, ListsFiveAndCountsTheRest) {
  EXPECT_EQ(describeOutOfRegion({}), "");
  EXPECT_EQ(DescribeUnwritable({}), "");
  EXPECT_EQ(describeOutOfRegion({"a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md"}),
            "7 file(s) sit outside the folders you were given and were not uploaded:\n"
            "  a.md\n  b.md\n  c.md\n  d.md\n  e.md\n  … and 2 more\n"
            "Move them inside your folders, or ask the project's owner for access.");
  EXPECT_EQ(DescribeUnwritable({"x:y.md"}),
            "1 file(s) have names this system cannot store and were skipped:\n  x:y.md\n"
            "Everything else synced. Rename them in the web app, or on the machine that made them.");
  // Exactly five paths is the edge: all are listed and no count line follows.
  EXPECT_EQ(DescribeUnwritable({"1", "2", "3", "4", "5"}),
            "5 file(s) have names this system cannot store and were skipped:\n  1\n  2\n  3\n  4\n  5\n"
            "Everything else synced. Rename them in the web app, or on the machine that made them.");
}

// Gives each test a temporary project folder, which has no remote record until Checkout writes
// one.
class RegionRecordTest : public ::testing::Test {
 protected:
  // Replaces any record already there, so a test can call it again to start over.
  void Checkout(Paths regions = {}) {
    ASSERT_OK(config::SaveRemote(root_.path(), config::Remote{"@gm/dragons", "gm", std::move(regions), {}}));
  }
  // A missing record reads as a default one, so a check for stored regions fails with a readable
  // difference instead of dereferencing an empty optional.
  config::Remote Record() const { return config::LoadRemote(root_.path()).value_or(config::Remote{}); }

  TempDir root_;
};

TEST_F(RegionRecordTest, FirstRegionsAreStoredQuietlyThenChangesAnnounced) {
  Checkout();
  std::ostringstream out;
  noteRegions(root_.path(), {"Library/NPCs"}, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Record().Regions, Paths{"Library/NPCs"});

  // The same regions again must print nothing. The stream is shared by all three calls, so the
  // last check also shows that the first two left it empty.
  noteRegions(root_.path(), {"Library/NPCs"}, out);
  EXPECT_EQ(out.str(), "");

  noteRegions(root_.path(), {"Library"}, out);
  EXPECT_EQ(out.str(), "You now have access to Library.\n");
  EXPECT_EQ(Record().Regions, Paths{"Library"});
}

TEST_F(RegionRecordTest, AWithdrawnRegionIsAnnouncedAndStored) {
  Checkout({"A", "B"});
  std::ostringstream out;
  noteRegions(root_.path(), {"B"}, out);
  EXPECT_EQ(
      out.str(),
      "Your access to A was withdrawn. Your local copies are left alone, but nothing in there will sync "
      "again.\n");
  EXPECT_EQ(Record().Regions, Paths{"B"});
}

// With no record to remember the first report, the second quiet call with the same list still
// returns true. Neither function may create a record, or the project would from then on look like
// a shared one.
TEST_F(RegionRecordTest, AnOwnProjectKeepsNoRecord) {
  std::ostringstream out;
  noteRegions(root_.path(), {"A"}, out);
  EXPECT_FALSE(reportOutOfRegion(root_.path(), {}, true));
  EXPECT_TRUE(reportOutOfRegion(root_.path(), {"x.md"}, true));
  EXPECT_TRUE(reportOutOfRegion(root_.path(), {"x.md"}, true));
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), config::remotePath(root_.path())));
}

// The watcher case ends by losing and regaining x.md: the empty pass is stored too, so the file's
// return counts as a change and is reported again.
TEST_F(RegionRecordTest, OneOffSyncRepeatsTheReportWatchersOnlyOnChange) {
  const struct {
    const char* name;
    bool quiet;
    std::vector<Paths> passes;
    std::vector<bool> reported;
  } cases[] = {
      {"one-off", false, {{"x.md"}, {"x.md"}, {}, {}}, {true, true, false, false}},
      {"watcher",
       true,
       {{"x.md"}, {"x.md"}, {"x.md", "y.md"}, {}, {"x.md"}},
       {true, false, true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run in the same folder, so the record is reset to keep one case's stored list out
    // of the next.
    Checkout();
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
      EXPECT_EQ(reportOutOfRegion(root_.path(), c.passes[i], c.quiet), c.reported[i]) << "pass " << i;
      EXPECT_EQ(Record().OutOfRegion, c.passes[i]) << "pass " << i;
    }
  }
}

// Looks at the raw text of the record, since loading it would not tell a missing key from an empty
// list.
TEST_F(RegionRecordTest, AnEmptyListRemovesTheKey) {
  Checkout();
  EXPECT_TRUE(reportOutOfRegion(root_.path(), {"x.md"}, true));
  EXPECT_NE(root_.Read(".vq/remote.json").find("outOfRegion"), std::string::npos);
  EXPECT_FALSE(reportOutOfRegion(root_.path(), {}, true));
  EXPECT_EQ(root_.Read(".vq/remote.json").find("outOfRegion"), std::string::npos);
}

}  // namespace
}  // namespace vq::sync
