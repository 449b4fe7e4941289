/*
 * Checks the split and the moved-file lookup on small literal lists, without a disk or a server.
 * Most entries are near misses that a looser comparison would put on the wrong side.
 */
#include "sync/scope.h"

#include <gtest/gtest.h>

namespace vq::sync {
namespace {

using protocol::ServerEntry;

std::vector<std::string> Paths(const std::vector<ServerEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Path);
  return out;
}

TEST(SuppressExcludedTest, HidesExcludedPathsAndFoldersInAnyCase) {
  // Three near misses stay kept: "draftsman.md" lacks the slash of "drafts/", "x/DRAFTS/b.md" has
  // the folder below the root, and "maps/big.tiff/inner.md" lies under an exclusion without a
  // trailing slash.
  std::vector<ServerEntry> server = {
      {"1", "Drafts/a.md", "h", 1, ""},
      {"2", "scenes/a.md", "h", 1, ""},
      {"3", "drafts/", "h", 0, ""},
      {"4", "maps/Big.TIFF", "h", 1, ""},
      {"5", "draftsman.md", "h", 1, ""},
      {"6", "x/DRAFTS/b.md", "h", 1, ""},
      {"7", "node_modules/x/y.md", "h", 1, ""},
      {"8", "maps/big.tiff/inner.md", "h", 1, ""},
  };
  auto split = SuppressExcluded(server, {"drafts/", "maps/big.tiff", "node_modules/"});
  EXPECT_EQ(Paths(split.hidden),
            (std::vector<std::string>{"Drafts/a.md", "drafts/", "maps/Big.TIFF", "node_modules/x/y.md"}));
  EXPECT_EQ(Paths(split.kept), (std::vector<std::string>{"scenes/a.md", "draftsman.md", "x/DRAFTS/b.md",
                                                         "maps/big.tiff/inner.md"}));

  // `server` was passed by copy above, so it is still whole here. Comparing entire entries shows
  // that the early return changes no field and no order.
  auto none = SuppressExcluded(server, {});
  EXPECT_EQ(none.kept, server);
  EXPECT_TRUE(none.hidden.empty());
}

TEST(LeftSyncScopeTest, FilesTheServerMovedOutOfScope) {
  std::vector<ServerEntry> cached = {
      {"moved", "scenes/A.md", "h", 1, ""},
      {"same", "drafts/b.md", "h", 1, ""},   // was already out of scope, only its case changed
      {"stays", "scenes/c.md", "h", 1, ""},  // not among the hidden
      {"", "scenes/d.md", "h", 1, ""},       // no id: cannot be followed
  };
  // Both lists hold an entry with an empty id at different paths; pairing them would wrongly
  // report "scenes/d.md".
  std::vector<ServerEntry> hidden = {
      {"moved", "drafts/a.md", "h", 1, ""},
      {"same", "Drafts/B.md", "h", 1, ""},
      {"", "drafts/d.md", "h", 1, ""},
  };
  EXPECT_EQ(leftSyncScope(hidden, cached), (std::unordered_set<std::string>{"scenes/a.md"}));
  EXPECT_TRUE(leftSyncScope({}, cached).empty());
}

}  // namespace
}  // namespace vq::sync
