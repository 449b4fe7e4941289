// Renames and classification together never lose an edit. Random small projects are synced
// once (so the cache holds both sides), then changed on each side: files edited, renamed (also
// in letter case only, and onto each other's names), deleted, created, with repeated contents.
// The planned moves and the actions are then carried out on a model of both sides, in the
// order a pass does it (local moves, server renames, then the actions), where the server keeps
// every version it replaces or deletes in its history, a local delete goes to the trash, and a
// conflict is uploaded and settled by the server in favour of the upload. Checked:
//   - every planned move starts at a file that is there and never lands on another file;
//   - every content that was edited or created on either side since the sync still exists
//     afterwards, locally, on the server, in the server's history or in the trash;
//   - both sides end up holding the same contents at the same paths (letter case aside).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "sync/classify.h"
#include "sync/moves.h"

namespace vq::sync {
namespace {

using protocol::FileEntry;
using protocol::ServerEntry;

struct File {
  std::string spelling;
  std::string content;
  std::string id;  // server side only
};
using Side = std::map<std::string, File>;  // lower-cased path

const char* const kNames[] = {"a.md", "b.md", "c.md", "notes/a.md", "notes/d.md", "e.md"};

std::string spell(std::mt19937& rng, const std::string& name) {
  std::string out = name;
  if (rng() % 4 == 0) {
    for (char& c : out) {
      if (c >= 'a' && c <= 'z' && rng() % 2 == 0) c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// A free path on `side`, or "" when the attempts ran out.
std::string freePath(std::mt19937& rng, const Side& side) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = kNames[rng() % std::size(kNames)];
    if (!side.contains(name)) return spell(rng, name);
  }
  return "";
}

// Edits, renames, deletions and new files on one side.
void change(std::mt19937& rng, Side& side, const std::string& tag, int& fresh, bool server) {
  Side before = side;
  for (const auto& [key, file] : before) {
    switch (rng() % 6) {
      case 0:
        side[key].content = tag + std::to_string(fresh++);
        break;
      case 1: {
        const std::string to = freePath(rng, side);
        if (to.empty()) break;
        File moved = side[key];
        side.erase(key);
        moved.spelling = to;
        side[ToLower(to)] = moved;
        break;
      }
      case 2:
        side.erase(key);
        break;
      case 3:
        side[key].spelling = spell(rng, key);  // at most a change of letter case
        break;
      default:
        break;
    }
  }
  for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
    const std::string path = freePath(rng, side);
    if (path.empty()) continue;
    // New files sometimes repeat a content that is already there.
    std::string content = tag + std::to_string(fresh++);
    if (rng() % 3 == 0 && !side.empty())
      content = std::next(side.begin(), rng() % side.size())->second.content;
    side[ToLower(path)] = File{path, content, server ? "n" + std::to_string(fresh++) : ""};
  }
}

// Carries out a rename on one side of the model: from a file that is there, onto nothing.
::testing::AssertionResult rename(Side& side, const std::string& from, const std::string& to) {
  if (!side.contains(ToLower(from))) return ::testing::AssertionFailure() << "move from nothing: " << from;
  if (side.contains(ToLower(to))) return ::testing::AssertionFailure() << "move onto a file: " << to;
  File file = side[ToLower(from)];
  side.erase(ToLower(from));
  file.spelling = to;
  side[ToLower(to)] = file;
  return ::testing::AssertionSuccess();
}

TEST(MovesPropertyTest, RenamesAndActionsLoseNoEditAndConverge) {
  constexpr unsigned kCases = 3000;
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    // The state of the last sync, the same on both sides.
    Side synced;
    int fresh = 0;
    for (const char* name : kNames) {
      if (rng() % 2 == 0) continue;
      const std::string content =
          rng() % 4 == 0 && !synced.empty() ? synced.begin()->second.content : "c" + std::to_string(fresh++);
      synced[name] = File{spell(rng, name), content, "id" + std::to_string(fresh++)};
    }
    Side local = synced, server = synced;
    for (auto& [key, file] : local) file.id.clear();
    change(rng, local, "l", fresh, false);
    change(rng, server, "s", fresh, true);

    std::set<std::string> syncedContents, mustSurvive;
    for (const auto& [key, file] : synced) syncedContents.insert(file.content);
    for (const Side* side : {&local, &server}) {
      for (const auto& [key, file] : *side) {
        if (!syncedContents.contains(file.content)) mustSurvive.insert(file.content);
      }
    }

    std::vector<FileEntry> scan;
    std::vector<ServerEntry> list;
    CachedManifest cache;
    for (const auto& [key, file] : local) scan.push_back(FileEntry{file.spelling, file.content, 1, 1});
    for (const auto& [key, file] : server) list.push_back(ServerEntry{file.id, file.spelling, file.content});
    for (const auto& [key, file] : synced) {
      cache.Files.push_back(CachedEntry{file.spelling, file.content, 1});
      cache.ServerFiles.push_back(ServerEntry{file.id, file.spelling, file.content});
    }

    const reconciledViews views = reconcileMoves(scan, list, cache);
    const std::vector<FileAction> actions = Classify(views.Local, views.Server, views.Cache);

    std::set<std::string> history, trash;
    for (const LocalMove& move : views.Plan.LocalMoves)
      ASSERT_TRUE(rename(local, move.From, move.To)) << "locally";
    for (const renamePair& pair : views.Plan.Renames)
      ASSERT_TRUE(rename(server, pair.From, pair.To)) << "on the server";
    for (const FileAction& action : actions) {
      const std::string key = ToLower(action.Path);
      switch (action.Action) {
        case ActionPush:
        case ActionConflict:  // uploaded as a known conflict; the server keeps the other copy
          ASSERT_TRUE(local.contains(key)) << action.Path;
          if (server.contains(key)) history.insert(server[key].content);
          server[key] = File{local[key].spelling, local[key].content, server[key].id};
          break;
        case ActionPull:
          ASSERT_TRUE(server.contains(key)) << action.Path;
          local[key] = File{server[key].spelling, server[key].content, ""};
          break;
        case ActionDeleteServer:
          ASSERT_TRUE(server.contains(key)) << action.Path;
          history.insert(server[key].content);
          server.erase(key);
          break;
        case ActionDeleteLocal:
          ASSERT_TRUE(local.contains(key)) << action.Path;
          trash.insert(local[key].content);
          local.erase(key);
          break;
        case ActionNone:
          break;
      }
    }

    std::set<std::string> present = history;
    present.insert(trash.begin(), trash.end());
    for (const Side* side : {&local, &server}) {
      for (const auto& [key, file] : *side) present.insert(file.content);
    }
    for (const std::string& content : mustSurvive)
      EXPECT_TRUE(present.contains(content)) << "lost " << content;

    std::map<std::string, std::string> localContents, serverContents;
    for (const auto& [key, file] : local) localContents[key] = file.content;
    for (const auto& [key, file] : server) serverContents[key] = file.content;
    EXPECT_EQ(localContents, serverContents) << "the sides did not converge";
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vq::sync
