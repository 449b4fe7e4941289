/*
 * Checks the three-way decision between a local listing, a server listing and the cached listings
 * of the last sync. One test feeds classify directly with presence flags, change flags and hashes.
 * The others build a Lists value with the small entry helpers, send it through run to Classify and
 * compare the complete vector of actions. That comparison covers spelling, hashes and order, and
 * fails on an extra action as well as on a missing one.
 */
#include "sync/classify.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vq::sync {

// GoogleTest finds this function by argument-dependent lookup when it prints a FileAction in a
// failure message. It must therefore stay outside the unnamed namespace below, where that lookup
// would miss it and the message would fall back to a generic form.
void PrintTo(const FileAction& a, std::ostream* os) {
  *os << "{" << a.Path << " action=" << static_cast<int>(a.Action) << " local=" << a.LocalHash
      << " server=" << a.ServerHash << "}";
}

namespace {

using protocol::FileEntry;
using protocol::ServerEntry;

// The rows show the precedence: a change on one side beats a deletion on the other, and a deletion
// is carried over only when the remaining side is unchanged. For example, a file that exists only
// locally is pushed if it changed and deleted locally if it did not.
TEST(ClassifyDecisionTest, EveryRowOfTheTable) {
  struct Row {
    // The change flags are given, not derived from the hashes. The first row has hashes "a" and
    // "b" with both flags false and still wants ActionNone, so differing hashes alone decide
    // nothing; they matter once both sides changed.
    bool hasLocal, hasServer, localChanged, serverChanged;
    std::string localHash, serverHash;
    Action want;
  } rows[] = {
      {true, true, false, false, "a", "b", ActionNone},
      {true, true, true, false, "a", "b", ActionPush},
      {true, true, false, true, "a", "b", ActionPull},
      {true, true, true, true, "a", "a", ActionNone},
      {true, true, true, true, "a", "b", ActionConflict},
      {true, false, true, false, "a", "", ActionPush},
      {true, false, true, true, "a", "", ActionPush},
      {true, false, false, false, "a", "", ActionDeleteLocal},
      {true, false, false, true, "a", "", ActionDeleteLocal},
      {false, true, false, true, "", "b", ActionPull},
      {false, true, true, true, "", "b", ActionPull},
      {false, true, false, false, "", "b", ActionDeleteServer},
      {false, true, true, false, "", "b", ActionDeleteServer},
      {false, false, false, false, "", "", ActionNone},
      {false, false, true, true, "", "", ActionNone},
  };
  for (const Row& r : rows) {
    // A failing row does not stop the loop. GoogleTest writes bools as words, so the second row
    // would be reported as "truefalsetruefalse a/b".
    EXPECT_EQ(classify(r.hasLocal, r.hasServer, r.localChanged, r.serverChanged, r.localHash, r.serverHash),
              r.want)
        << r.hasLocal << r.hasServer << r.localChanged << r.serverChanged << " " << r.localHash << "/"
        << r.serverHash;
  }
}

// The cases fill this by position: local, server, cached local, cached server. Both server lists
// have the same type, so swapping them would still compile and would turn a server edit into its
// reverse.
struct Lists {
  std::vector<FileEntry> local;
  std::vector<ServerEntry> server;
  std::vector<CachedEntry> cachedLocal;
  std::vector<ServerEntry> cachedServer;
};

// The trailing 10 and 1 are the same for each entry, so cases differ by path and hash alone.
FileEntry L(std::string path, std::string hash) { return FileEntry{std::move(path), std::move(hash), 10, 1}; }
// A non-empty `rejection` marks an entry the server refused; left out, the entry is an ordinary
// stored one.
ServerEntry S(std::string path, std::string hash, std::string rejection = "") {
  return ServerEntry{"", std::move(path), std::move(hash), 10, std::move(rejection)};
}
CachedEntry C(std::string path, std::string hash) { return CachedEntry{std::move(path), std::move(hash), 1}; }

// Stamps the cached lists with the current cacheVersion. Two empty cached lists stand for a first
// sync.
std::vector<FileAction> run(const Lists& lists) {
  return Classify(lists.local, lists.server,
                  CachedManifest{cacheVersion, lists.cachedLocal, lists.cachedServer});
}

// Whether a side changed follows from comparing it with its own cached list. In "edited locally",
// local B against cached A is a change and server A against cached A is not, so the result is a
// push carrying local hash B and server hash A. A side without the file contributes an empty hash.
TEST(ClassifyTest, OnePathInEveryState) {
  struct Case {
    const char* name;
    Lists lists;
    // A path that needs nothing is expected to be left out, not listed with ActionNone, hence the
    // empty vectors.
    std::vector<FileAction> want;
  } cases[] = {
      {"unchanged on both sides",
       {{L("a.md", "A")}, {S("a.md", "A")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {}},
      {"edited locally",
       {{L("a.md", "B")}, {S("a.md", "A")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionPush, "B", "A"}}},
      {"edited on the server",
       {{L("a.md", "A")}, {S("a.md", "B")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionPull, "A", "B"}}},
      {"both edited to the same content",
       {{L("a.md", "B")}, {S("a.md", "B")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {}},
      {"both edited to different contents",
       {{L("a.md", "B")}, {S("a.md", "C")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionConflict, "B", "C"}}},
      {"new locally", {{L("a.md", "A")}, {}, {}, {}}, {{"a.md", ActionPush, "A", ""}}},
      {"new on the server", {{}, {S("a.md", "A")}, {}, {}}, {{"a.md", ActionPull, "", "A"}}},
      {"deleted on the server, unchanged locally",
       {{L("a.md", "A")}, {}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionDeleteLocal, "A", ""}}},
      {"deleted on the server, edited locally",
       {{L("a.md", "B")}, {}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionPush, "B", ""}}},
      {"deleted locally, unchanged on the server",
       {{}, {S("a.md", "A")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionDeleteServer, "", "A"}}},
      {"deleted locally, edited on the server",
       {{}, {S("a.md", "B")}, {C("a.md", "A")}, {S("a.md", "A")}},
       {{"a.md", ActionPull, "", "B"}}},
      {"deleted on both sides", {{}, {}, {C("a.md", "A")}, {S("a.md", "A")}}, {}},
      {"first sync, same content", {{L("a.md", "A")}, {S("a.md", "A")}, {}, {}}, {}},
      {"first sync, different contents",
       {{L("a.md", "A")}, {S("a.md", "B")}, {}, {}},
       {{"a.md", ActionConflict, "A", "B"}}},
      {"letter case differs between the sides",
       {{L("Notes/NPC.md", "A")},
        {S("notes/npc.md", "A")},
        {C("NOTES/Npc.md", "A")},
        {S("notes/NPC.md", "A")}},
       {}},
      // A file refused by the server: its record stays, its content is not stored.
      {"refused, same content as local",
       {{L("big.png", "A")}, {S("big.png", "A", "too_large")}, {C("big.png", "A")}, {S("big.png", "A")}},
       {}},
      {"refused, edited locally since",
       {{L("big.png", "B")}, {S("big.png", "A", "too_large")}, {C("big.png", "A")}, {S("big.png", "A")}},
       {{"big.png", ActionPush, "B", "A"}}},
      {"refused, deleted locally",
       {{}, {S("big.png", "A", "too_large")}, {C("big.png", "A")}, {S("big.png", "A")}},
       {{"big.png", ActionDeleteServer, "", "A"}}},
      {"refused, never local", {{}, {S("big.png", "A", "too_large")}, {}, {}}, {}},
      {"refused, never local but cached on the server",
       {{}, {S("big.png", "A", "too_large")}, {}, {S("big.png", "X")}},
       {}},
      // Folder entries go through the same rules with their fixed hash.
      {"empty local folder unknown to the server",
       {{L("empty/", "E")}, {}, {}, {}},
       {{"empty/", ActionPush, "E", ""}}},
      {"server folder unknown locally",
       {{}, {S("drafts/", "E")}, {}, {}},
       {{"drafts/", ActionPull, "", "E"}}},
      {"server folder holding a local file",
       {{L("Maps/town.png", "T")}, {S("maps/", "E"), S("maps/town.png", "T")}, {}, {}},
       {}},
      {"server folder holding a local file in a sub-folder, cached as an empty folder before",
       {{L("maps/old/x.md", "X")},
        {S("Maps/", "E"), S("maps/old/x.md", "X")},
        {C("maps/", "E")},
        {S("maps/", "E")}},
       {}},
      {"server folder beside a local file with the same prefix",
       {{L("mapsx.md", "X")}, {S("maps/", "E"), S("mapsx.md", "X")}, {}, {}},
       {{"maps/", ActionPull, "", "E"}}},
  };
  for (const Case& c : cases) {
    // The case name is the only thing in the message that tells which of the cases failed, since
    // many share the path a.md.
    EXPECT_EQ(run(c.lists), c.want) << c.name;
  }
}

// Push and delete-local are expected in the local spelling; pull, delete-server and conflict in
// the server's. The cached spelling differs from both in places and must not show up in a result.
TEST(ClassifyTest, EachActionCarriesTheSpellingOfTheSideItActsOn) {
  // Local spelling Notes/..., server spelling notes/...: one path per action.
  Lists lists{
      {L("Notes/Push.md", "B"), L("Notes/DelLocal.md", "A"), L("Notes/Conflict.md", "B"),
       L("Notes/Pull.md", "A")},
      {S("notes/pull.md", "B"), S("notes/delserver.md", "A"), S("notes/conflict.md", "C"),
       S("notes/push.md", "A")},
      {C("notes/push.md", "A"), C("notes/dellocal.md", "A"), C("notes/conflict.md", "A"),
       C("notes/pull.md", "A"), C("notes/delserver.md", "A")},
      {S("NOTES/PUSH.md", "A"), S("NOTES/DELLOCAL.md", "A"), S("NOTES/CONFLICT.md", "A"),
       S("NOTES/PULL.md", "A"), S("NOTES/DELSERVER.md", "A")},
  };
  // The expected order is that of the paths compared without regard to case, whatever the order of
  // the input lists. A plain byte comparison would put both "Notes/" paths ahead of the "notes/"
  // ones.
  const std::vector<FileAction> want = {
      {"notes/conflict.md", ActionConflict, "B", "C"},
      {"Notes/DelLocal.md", ActionDeleteLocal, "A", ""},
      {"notes/delserver.md", ActionDeleteServer, "", "A"},
      {"notes/pull.md", ActionPull, "A", "B"},
      {"Notes/Push.md", ActionPush, "B", "A"},
  };
  EXPECT_EQ(run(lists), want);
}

TEST(ClassifyTest, LaterEntryOfOneListWinsForTheSamePath) {
  // The cache lists the same file twice in different case; the later one is what was synced.
  Lists lists{{L("a.md", "B")}, {S("a.md", "A")}, {C("A.md", "B"), C("a.md", "A")}, {S("a.md", "A")}};
  // Local B against the later cached A is an edit, hence the push. If the earlier entry with B
  // won, both sides would count as unchanged and the result would be empty.
  EXPECT_EQ(run(lists), (std::vector<FileAction>{{"a.md", ActionPush, "B", "A"}}));
}

}  // namespace
}  // namespace vq::sync
