/*
 * Runs move reconciliation and classification together on small hand-built manifests. A test fills
 * the local, server and two cached lists, reconcile passes them through reconcileMoves and hands
 * the rewritten views to Classify, and the test then compares both the planned moves and the
 * actions left over. Checking both matters because a move that is planned must leave nothing
 * behind for classification, while one that is refused must reappear there as pushes, pulls,
 * deletions or conflicts. The last test calls the two detection functions directly. Server files
 * are paired by id, local ones by content hash.
 */
#include "sync/moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/classify.h"

namespace vq::protocol {
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to live in the
// namespace of MoveItem rather than beside the tests.
void PrintTo(const MoveItem& m, std::ostream* os) { *os << m.From << " -> " << m.To; }
}  // namespace vq::protocol

namespace vq::sync {

void PrintTo(const LocalMove& m, std::ostream* os) { *os << m.From << " -> " << m.To; }
// Declared before any FileAction is printed here, so that GoogleTest's printer template picks the
// same overload in both test files; two differing instantiations in one binary would break the
// one-definition rule.
void PrintTo(const FileAction& a, std::ostream* os);  // classify_test.cpp, in the same suite

namespace {

using protocol::FileEntry;
using protocol::ServerEntry;

// The last two fields are the same for every entry, so the cases differ only by path and hash.
FileEntry L(std::string path, std::string hash) { return FileEntry{std::move(path), std::move(hash), 10, 1}; }
// The id comes first because it ties a listed file to its cached entry: S("1", "b.md", "A")
// against a cached S("1", "a.md", "A") reads as a rename from a.md to b.md.
ServerEntry S(std::string id, std::string path, std::string hash) {
  return ServerEntry{std::move(id), std::move(path), std::move(hash), 10, ""};
}
CachedEntry C(std::string path, std::string hash) { return CachedEntry{std::move(path), std::move(hash), 1}; }

// The tests fill this by position, so the order of the fields is part of every case: swapping the
// two server lists would turn each server rename round.
struct Sides {
  std::vector<FileEntry> local;
  std::vector<ServerEntry> server;
  std::vector<CachedEntry> cachedLocal;
  std::vector<ServerEntry> cachedServer;
};

struct Outcome {
  MovePlan plan;
  std::vector<FileAction> actions;  // classification of the rewritten views
};

Outcome reconcile(const Sides& s) {
  const reconciledViews views =
      reconcileMoves(s.local, s.server, CachedManifest{cacheVersion, s.cachedLocal, s.cachedServer});
  // The cache goes in with cacheVersion and must come out with 0, which is checked here for every
  // scenario. It is an EXPECT because the ASSERT macros cannot be used in a function that returns
  // a value.
  EXPECT_EQ(views.Cache.Version, 0);
  return Outcome{views.Plan, Classify(views.Local, views.Server, views.Cache)};
}

// Each row changes one file or two and states the whole outcome. In "renamed on the server, edited
// locally" the server's rename is replayed on disk as a.md to b.md, and the edit is then
// classified at the new name: push b.md, local A2 against server A. In "renamed on the server,
// deleted locally" there is no file left to move, yet the deletion must follow to b.md instead of
// the file coming back as a pull. Where the pairing is ambiguous, as with two identical files, no
// move may be guessed.
TEST(MovesTest, RenamesOnEitherSide) {
  struct Case {
    const char* name;
    Sides sides;
    // Renames to make on the server, from the name it has now: when both sides renamed a.md, the
    // pair starts at server.md and not at the cached a.md.
    std::vector<renamePair> renames;
    // Renames to make on disk, with the server's spelling of the target kept, as in Notes/B.md.
    std::vector<LocalMove> localMoves;
    // Each action gives the path, the kind, the local hash and the server hash; an empty hash
    // means that side has no file there.
    std::vector<FileAction> actions;
  } cases[] = {
      {"renamed locally",
       {{L("notes/b.md", "A")},
        {S("1", "notes/a.md", "A")},
        {C("notes/a.md", "A")},
        {S("1", "notes/a.md", "A")}},
       {{"notes/a.md", "notes/b.md"}},
       {},
       {}},
      {"renamed on the server",
       {{L("notes/a.md", "A")},
        {S("1", "Notes/B.md", "A")},
        {C("notes/a.md", "A")},
        {S("1", "notes/a.md", "A")}},
       {},
       {{"notes/a.md", "Notes/B.md"}},
       {}},
      {"renamed on the server, edited locally",
       {{L("a.md", "A2")}, {S("1", "b.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {},
       {{"a.md", "b.md"}},
       {{"b.md", ActionPush, "A2", "A"}}},
      {"renamed locally, edited on the server",
       {{L("b.md", "A")}, {S("1", "a.md", "A2")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {{"a.md", "b.md"}},
       {},
       {{"b.md", ActionPull, "A", "A2"}}},
      {"renamed on both sides: the local name wins",
       {{L("local.md", "A")}, {S("1", "server.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {{"server.md", "local.md"}},
       {},
       {}},
      {"both sides renamed it to the same name",
       {{L("b.md", "A")}, {S("1", "B.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {},
       {},
       {}},
      {"renamed on the server, deleted locally",
       {{}, {S("1", "b.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {},
       {},
       {{"b.md", ActionDeleteServer, "", "A"}}},
      {"renamed locally, deleted on the server",
       {{L("b.md", "A")}, {}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {},
       {},
       {{"b.md", ActionPush, "A", ""}}},
      {"two identical files renamed locally: no move",
       {{L("c.md", "X"), L("d.md", "X")},
        {S("1", "a.md", "X"), S("2", "b.md", "X")},
        {C("a.md", "X"), C("b.md", "X")},
        {S("1", "a.md", "X"), S("2", "b.md", "X")}},
       {},
       {},
       {{"a.md", ActionDeleteServer, "", "X"},
        {"b.md", ActionDeleteServer, "", "X"},
        {"c.md", ActionPush, "X", ""},
        {"d.md", ActionPush, "X", ""}}},
      {"renamed and edited locally in one go: no move",
       {{L("b.md", "A2")}, {S("1", "a.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}},
       {},
       {},
       {{"a.md", ActionDeleteServer, "", "A"}, {"b.md", ActionPush, "A2", ""}}},
      {"letter case changed on both sides: no move",
       {{L("Notes/A.md", "A")},
        {S("1", "NOTES/a.md", "A")},
        {C("notes/a.md", "A")},
        {S("1", "notes/a.md", "A")}},
       {},
       {},
       {}},
      {"an id the cache held twice says nothing",
       {{L("a.md", "A"), L("b.md", "B")},
        {S("1", "c.md", "A"), S("", "b.md", "B")},
        {C("a.md", "A"), C("b.md", "B")},
        {S("1", "a.md", "A"), S("1", "b.md", "B")}},
       {},
       {},
       {{"a.md", ActionDeleteLocal, "A", ""}, {"c.md", ActionPull, "", "A"}}},
  };
  // The checks do not stop at the first mismatch, so one run reports every failing row by its
  // name.
  for (const Case& c : cases) {
    const Outcome got = reconcile(c.sides);
    EXPECT_EQ(got.plan.Renames, c.renames) << c.name;
    EXPECT_EQ(got.plan.LocalMoves, c.localMoves) << c.name;
    EXPECT_EQ(got.actions, c.actions) << c.name;
  }
}

TEST(MovesTest, ServerChainIsPlannedSoEachTargetIsFree) {
  // a -> b while b -> c: b must leave before a arrives.
  const Outcome got = reconcile({{L("a.md", "A"), L("b.md", "B")},
                                 {S("1", "b.md", "A"), S("2", "c.md", "B")},
                                 {C("a.md", "A"), C("b.md", "B")},
                                 {S("1", "a.md", "A"), S("2", "b.md", "B")}});
  // The comparison is ordered. In listing order a.md would come first and land on b.md while that
  // file is still there.
  EXPECT_EQ(got.plan.LocalMoves, (std::vector<LocalMove>{{"b.md", "c.md"}, {"a.md", "b.md"}}));
  EXPECT_TRUE(got.plan.Renames.empty());
  EXPECT_TRUE(got.actions.empty());
}

TEST(MovesTest, ChainWhoseMiddleWasDeletedLocallyMovesOnlyTheFileThatIsThere) {
  // b went locally; the file moved into b's place is not b and must not follow b to c.
  const Outcome got = reconcile({{L("a.md", "A")},
                                 {S("1", "b.md", "A"), S("2", "c.md", "B")},
                                 {C("a.md", "A"), C("b.md", "B")},
                                 {S("1", "a.md", "A"), S("2", "b.md", "B")}});
  // Local moves are checked against the files on disk: with b.md gone, b.md to c.md has no source,
  // and b.md is free for a.md at once.
  EXPECT_EQ(got.plan.LocalMoves, (std::vector<LocalMove>{{"a.md", "b.md"}}));
  // The local deletion of b.md is carried to the name the server now uses, c.md.
  EXPECT_EQ(got.actions, (std::vector<FileAction>{{"c.md", ActionDeleteServer, "", "B"}}));
}

TEST(MovesTest, CycleStaysBlockedAndFallsToClassification) {
  const Outcome got = reconcile({{L("a.md", "A"), L("b.md", "B")},
                                 {S("2", "a.md", "B"), S("1", "b.md", "A")},
                                 {C("a.md", "A"), C("b.md", "B")},
                                 {S("1", "a.md", "A"), S("2", "b.md", "B")}});
  // Each target is held by the other file, so neither move can go first and the plan stays empty.
  EXPECT_EQ(got.plan, MovePlan{});
  // Both paths then look like plain server edits: a.md still holds its cached A locally while the
  // server has B there, so it is pulled, and b.md likewise.
  EXPECT_EQ(got.actions,
            (std::vector<FileAction>{{"a.md", ActionPull, "A", "B"}, {"b.md", ActionPull, "B", "A"}}));
}

TEST(MovesTest, TargetHeldLocallyByAnotherFileStaysBlocked) {
  // The server renamed a to b while a new local file took b.
  const Outcome got = reconcile(
      {{L("a.md", "A"), L("b.md", "N")}, {S("1", "b.md", "A")}, {C("a.md", "A")}, {S("1", "a.md", "A")}});
  // Moving a.md would overwrite the new file with hash N, so the move is not planned.
  EXPECT_EQ(got.plan, MovePlan{});
  // The old path is unchanged locally and gone from the server, so it is deleted. The new path has
  // no cached base and two different contents, N and A, which makes it a conflict.
  EXPECT_EQ(got.actions, (std::vector<FileAction>{{"a.md", ActionDeleteLocal, "A", ""},
                                                  {"b.md", ActionConflict, "N", "A"}}));
}

TEST(MovesTest, ChainLongerThanThePassesLeavesItsHeadToClassification) {
  // x0 -> x1 -> ... -> x10 on the server, listed so that each pass frees one more target.
  Sides sides;
  // Only x10 is free at the start. The list runs upwards, so a pass meets x8 before x9 has left
  // x9.md, and x8 has to wait for the next pass.
  for (int i = 0; i < 10; ++i) {
    const std::string id = std::to_string(i), hash = "H" + id;
    sides.local.push_back(L("x" + id + ".md", hash));
    sides.server.push_back(S(id, "x" + std::to_string(i + 1) + ".md", hash));
    sides.cachedLocal.push_back(C("x" + id + ".md", hash));
    sides.cachedServer.push_back(S(id, "x" + id + ".md", hash));
  }
  const Outcome got = reconcile(sides);
  std::vector<LocalMove> want;
  // One move per pass, from the tail. The actions expected below leave x0 and x1 in place, which
  // fits a limit of 8: i runs from 9 down to 2.
  for (int i = 9; i > 9 - maxMovePasses; --i) {
    want.push_back({"x" + std::to_string(i) + ".md", "x" + std::to_string(i + 1) + ".md"});
  }
  EXPECT_EQ(got.plan.LocalMoves, want);
  // x0 and x1 were not moved: classification brings their contents where the server has them.
  EXPECT_EQ(got.actions, (std::vector<FileAction>{{"x0.md", ActionDeleteLocal, "H0", ""},
                                                  {"x1.md", ActionPull, "H1", "H0"},
                                                  {"x2.md", ActionPull, "", "H1"}}));
}

TEST(MovesTest, FolderMovesMoveEveryFile) {
  // Each variable is named after the side that made the move, and each is a full set of four
  // lists, so server.local is the disk as it stands before the server's move is replayed.
  Sides server, local;
  std::vector<LocalMove> wantLocal;
  std::vector<renamePair> wantRenames;
  // All 25 targets are free from the start, so the limit on passes, which bounds the length of a
  // chain, must not bound the number of files.
  for (int i = 0; i < 25; ++i) {
    const std::string n = std::to_string(i), hash = "H" + n;
    // Moved on the server from Scenes/ to Archive/Scenes/.
    server.local.push_back(L("Scenes/s" + n + ".md", hash));
    server.server.push_back(S(n, "Archive/Scenes/s" + n + ".md", hash));
    server.cachedLocal.push_back(C("Scenes/s" + n + ".md", hash));
    server.cachedServer.push_back(S(n, "Scenes/s" + n + ".md", hash));
    wantLocal.push_back({"Scenes/s" + n + ".md", "Archive/Scenes/s" + n + ".md"});
    // Moved locally from NPCs/ to Library/NPCs/.
    local.local.push_back(L("Library/NPCs/n" + n + ".md", hash));
    local.server.push_back(S(n, "NPCs/n" + n + ".md", hash));
    local.cachedLocal.push_back(C("NPCs/n" + n + ".md", hash));
    local.cachedServer.push_back(S(n, "NPCs/n" + n + ".md", hash));
    wantRenames.push_back({"NPCs/n" + n + ".md", "Library/NPCs/n" + n + ".md"});
  }
  Outcome got = reconcile(server);
  // The plan keeps the order of the lists, not that of the names: s2 comes before s10.
  EXPECT_EQ(got.plan.LocalMoves, wantLocal);
  EXPECT_TRUE(got.plan.Renames.empty());
  EXPECT_TRUE(got.actions.empty());
  got = reconcile(local);
  EXPECT_EQ(got.plan.Renames, wantRenames);
  EXPECT_TRUE(got.plan.LocalMoves.empty());
  EXPECT_TRUE(got.actions.empty());
}

TEST(MovesTest, AnotherFileCreatedAtTheOldPathIsNotRenamed) {
  // Renamed locally a -> b; meanwhile a was deleted on the server and a new a (id 9) made there.
  const Outcome got =
      reconcile({{L("b.md", "A")}, {S("9", "a.md", "Z")}, {C("a.md", "A")}, {S("1", "a.md", "A")}});
  // The listed a.md has id 9 and the cached one id 1. Matching by path alone would rename the
  // newcomer to b.md.
  EXPECT_EQ(got.plan, MovePlan{});
  EXPECT_EQ(got.actions,
            (std::vector<FileAction>{{"a.md", ActionPull, "", "Z"}, {"b.md", ActionPush, "A", ""}}));
}

TEST(MovesTest, DetectionMapsLowerCasedOldPathsToTheMoversSpelling) {
  // Only id 1 is a move. Id 2 changed letter case alone, id 3 is a folder, and an empty id pairs
  // nothing even though c.md and d.md share a hash.
  const std::vector<ServerEntry> cachedServer = {S("1", "Old/A.md", "A"), S("2", "b.md", "B"),
                                                 S("3", "Folder/", "E"), S("", "c.md", "C")};
  const std::vector<ServerEntry> server = {S("1", "New/A.md", "A"), S("2", "B.md", "B"),
                                           S("3", "Moved/", "E"), S("", "d.md", "C")};
  EXPECT_EQ(detectServerMoves(server, cachedServer), (MoveMap{{"old/a.md", "New/A.md"}}));

  // Local entries have no id, so the equal hash L makes the pair. The folders dir/ and gone/ also
  // share a hash but give no move.
  const std::vector<FileEntry> local = {L("New/Local.md", "L"), L("same.md", "S"), L("dir/", "E")};
  const std::vector<CachedEntry> cachedLocal = {C("old/local.md", "L"), C("SAME.md", "S"), C("gone/", "E")};
  EXPECT_EQ(detectLocalMoves(local, cachedLocal, FoldedOrder::Of(local), FoldedOrder::Of(cachedLocal)),
            (MoveMap{{"old/local.md", "New/Local.md"}}));
}

}  // namespace
}  // namespace vq::sync
