/*
 * Checks the cache builders by comparing whole lists, so order, spelling, size and time count as
 * much as the hash. The first two tests run tables of small cases through the local and the server
 * builder, one rule of precedence or letter case per row. The third follows a push that stopped
 * part-way. The fixture at the end feeds the combined builder, where unwritable paths and
 * rewritten documents act on both lists at once.
 */
#include "sync/post_sync_manifest.h"

#include <gtest/gtest.h>

namespace vq::sync {
namespace {

using protocol::FileEntry;
using protocol::MoveItem;
using protocol::ServerEntry;
using Paths = std::vector<std::string>;
using Files = std::vector<FileEntry>;
using Servers = std::vector<ServerEntry>;

// File rows read path, hash, size, modification time; server rows read id, path, hash, size,
// rejection reason. Hashes are short labels, so a wanted row shows which input its hash came from.
TEST(PostSyncManifestTest, LocalSide) {
  const struct {
    const char* name;
    Files original;
    Paths trashed, pulled;
    Servers server;
    Files want;
  } cases[] = {
      {"untouched entries stay as scanned",
       {{"a.md", "ha", 3, 11}},
       {},
       {},
       {{"1", "a.md", "hs", 3, ""}},
       {{"a.md", "ha", 3, 11}}},
      {"first pull: size 0, time unknown, server hash",
       {{"a.md", "ha", 3, 11}},
       {},
       {"new/b.png", "new/"},
       {{"1", "a.md", "ha", 3, ""}, {"2", "new/b.png", "hb", 90, ""}, {"", "new/", "hf", 0, ""}},
       {{"a.md", "ha", 3, 11}, {"new/b.png", "hb", 0, 0}, {"new/", "hf", 0, 0}}},
      {"pull over a local copy keeps its spelling and size",
       {{"Notes.md", "old", 5, 11}},
       {},
       {"notes.md"},
       {{"1", "notes.md", "new", 7, ""}},
       {{"Notes.md", "new", 5, 0}}},
      {"trashed paths are gone, in any case",
       {{"a.md", "ha", 3, 11}, {"Old.md", "ho", 1, 1}, {"old/", "", 0, 0}},
       {"old.md", "old/"},
       {},
       {},
       {{"a.md", "ha", 3, 11}}},
      {"a pull the server does not list records nothing new",
       {{"a.md", "ha", 3, 11}},
       {},
       {"a.md", "ghost.md"},
       {},
       {{"a.md", "ha", 3, 11}}},
      {"a path pulled twice appears once",
       {},
       {},
       {"x.md", "X.md"},
       {{"1", "x.md", "hx", 1, ""}},
       {{"x.md", "hx", 0, 0}}},
      {"the later of two server entries gives the hash",
       {},
       {},
       {"x.md"},
       {{"1", "x.md", "first", 1, ""}, {"2", "X.md", "second", 1, ""}},
       {{"x.md", "second", 0, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildPostSyncManifest(c.original, c.trashed, c.pulled, c.server), c.want) << c.name;
  }
}

// In the wanted rows a size of 0 marks an entry that was renamed or newly uploaded; entries that
// stay at their path keep the size the server listed.
TEST(PostSyncManifestTest, ServerSide) {
  const struct {
    const char* name;
    Servers server;
    Paths deleted;
    Files pushed;
    std::vector<MoveItem> renames;
    Servers want;
  } cases[] = {
      {"a pushed rename keeps the id under the new path, without a size",
       {{"id-a", "a.md", "ha", 10, ""}, {"id-c", "c.md", "hc", 4, ""}},
       {},
       {},
       {{"A.MD", "b.md"}},
       {{"id-a", "b.md", "ha", 0, ""}, {"id-c", "c.md", "hc", 4, ""}}},
      {"a rejected file keeps its reason through a rename",
       {{"id-a", "big.pdf", "hb", 10, "too_large"}},
       {},
       {},
       {{"big.pdf", "huge.pdf"}},
       {{"id-a", "huge.pdf", "hb", 0, "too_large"}}},
      {"deleted paths are gone",
       {{"1", "a.md", "ha", 1, ""}, {"2", "B.md", "hb", 1, ""}},
       {"b.md"},
       {},
       {},
       {{"1", "a.md", "ha", 1, ""}}},
      {"a new upload gets the id the server gave it",
       {{"1", "a.md", "ha", 1, ""}},
       {},
       {{"art/new.png", "hp", 50, 9}},
       {},
       {{"1", "a.md", "ha", 1, ""}, {"id-png", "art/new.png", "hp", 0, ""}}},
      {"a push over a known file changes only its hash",
       {{"1", "A.md", "old", 5, "r"}, {"2", "a.md", "dup", 5, ""}},
       {},
       {{"a.md", "new", 6, 9}},
       {},
       {{"1", "A.md", "new", 5, "r"}, {"2", "a.md", "dup", 5, ""}}},
      {"an upload without a known id, pushed twice, appears once",
       {},
       {},
       {{"n.md", "h1", 1, 1}, {"N.md", "h2", 1, 1}},
       {},
       {{"", "n.md", "h2", 0, ""}}},
  };
  // Only art/new.png has an id. The upload of n.md has none on record, and its wanted row
  // therefore has an empty id.
  fileIDs ids;
  ids.set("art/new.png", "id-png");
  for (const auto& c : cases) {
    EXPECT_EQ(buildPostSyncServerFiles(c.server, c.deleted, c.pushed, c.renames, ids), c.want) << c.name;
  }
}

TEST(PostSyncManifestTest, PushFailedOnTheSecondOfThreeBatches) {
  CachedManifest previous;
  previous.Files = {{"b1.md", "old-b1", 100}, {"b2.md", "old-b2", 100}, {"B3.md", "old-b3", 100}};
  const Files scanned = {{"b1.md", "new-b1", 5, 200}, {"b2.md", "new-b2", 6, 200}, {"new2.md", "n2", 7, 200},
                         {"b3.md", "new-b3", 8, 200}, {"new3.md", "n3", 9, 200},   {"kept.png", "k", 1, 1}};
  // Only the first batch (b1.md) and an unsupported file reached the server.
  const Files landed = {{"b1.md", "new-b1", 5, 200}, {"kept.png", "k", 1, 1}};
  // b2.md and b3.md take the old hash but the size of the new scan, 6 and 8. The cached B3.md
  // matches b3.md, which keeps the scan's spelling. new2.md and new3.md are neither landed nor
  // cached, so they drop out, while kept.png stays because it landed, although the cache never
  // knew it.
  EXPECT_EQ(manifestAfterPartialPush(previous, scanned, landed), (Files{{"b1.md", "new-b1", 5, 200},
                                                                        {"b2.md", "old-b2", 6, staleMtime},
                                                                        {"b3.md", "old-b3", 8, staleMtime},
                                                                        {"kept.png", "k", 1, 1}}));
}

class PostSyncCacheTest : public ::testing::Test {
 protected:
  postSyncCache Build() {
    // The values are matched to the fields of postSyncInputs by position. Several neighbours share
    // a type, such as the trashed, pulled and unwritable paths, so a swapped pair would still
    // compile. The struct holds references, which is why the fixture owns the lists.
    return buildPostSyncCache(
        {local_, trashed_, pulled_, unwritable_, server_, deleted_, pushed_, renames_, ids_, rewritten_});
  }

  Files local_;
  Paths trashed_, pulled_, unwritable_, deleted_;
  Servers server_;
  Files pushed_;
  std::vector<MoveItem> renames_;
  fileIDs ids_;
  rewrittenFiles rewritten_;
};

TEST_F(PostSyncCacheTest, UnwritablePullsAreInNeitherSide) {
  // e.md changed on disk during the pass, so its pull was left alone.
  local_ = {{"a.md", "ha", 1, 5}, {"e.md", "scanned", 2, 9}};
  server_ = {{"1", "a.md", "ha", 1, ""},
             {"2", "b:c.md", "hb", 1, ""},
             {"3", "B:C.md", "hB", 1, ""},
             {"4", "d.md", "hd", 1, ""},
             {"5", "e.md", "he", 1, ""}};
  pulled_ = {"b:c.md", "d.md", "e.md"};
  unwritable_ = {"b:c.md", "e.md"};
  const postSyncCache cache = Build();
  // e.md keeps its scanned entry because its pull was filtered out before the merge. b:c.md had no
  // local entry and gets none. d.md is an ordinary first pull, appended with the server's hash and
  // size 0.
  EXPECT_EQ(cache.Files, (Files{{"a.md", "ha", 1, 5}, {"e.md", "scanned", 2, 9}, {"d.md", "hd", 0, 0}}));
  // Exact spelling only: the entry spelled differently is not an unwritable one.
  EXPECT_EQ(cache.ServerFiles,
            (Servers{{"1", "a.md", "ha", 1, ""}, {"3", "B:C.md", "hB", 1, ""}, {"4", "d.md", "hd", 1, ""}}));
}

TEST_F(PostSyncCacheTest, RewrittenDocumentsCarryTheRewrittenHashes) {
  local_ = {{"a.md", "ha", 10, 5}, {"b.md", "hb", 10, 6}};
  server_ = {{"1", "a.md", "ha", 10, ""}, {"2", "b.md", "hb", 10, ""}};
  // The push first sets the server hash of a.md to ha; the wanted h-rewritten shows that the
  // rewritten hash is applied after it.
  pushed_ = {{"a.md", "ha", 10, 5}};
  rewritten_["a.md"] = {"a.md", "# A, relinked\n", "h-rewritten"};
  rewritten_["B.md"] = {"B.md", "other spelling", "h-other"};
  const postSyncCache cache = Build();
  // The rewritten text is 14 bytes with its newline, which replaces the size 10, while time 5
  // stays. The key B.md does not match b.md, since rewritten documents are found by exact
  // spelling.
  EXPECT_EQ(cache.Files, (Files{{"a.md", "h-rewritten", 14, 5}, {"b.md", "hb", 10, 6}}));
  EXPECT_EQ(cache.ServerFiles, (Servers{{"1", "a.md", "h-rewritten", 10, ""}, {"2", "b.md", "hb", 10, ""}}));
}

}  // namespace
}  // namespace vq::sync
