// Classification never loses a copy that changed since the last sync. For random states of a few
// paths on the four lists, every action is checked against what it does to each copy:
//   - a pull overwrites the local copy: allowed only when there is none or it is unchanged;
//   - a local delete (to the trash) removes the local copy: only when it is unchanged;
//   - a push overwrites the server's copy: only when there is none, it is unchanged (its
//     version stays in the server's history as the synced one), or it is a refused record,
//     which holds no content;
//   - a server delete removes the server's copy: only when it is unchanged or a refused record,
//     and only when no local copy is left;
//   - a conflict touches nothing itself: the local copy is uploaded as a known conflict and the
//     server keeps the copy that loses in the file's history. It needs both copies, different.
// "Unchanged" means present in the cache's half of that side with the same hash.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "sync/classify.h"

namespace vq::sync {
namespace {

using protocol::FileEntry;
using protocol::ServerEntry;

struct Copy {
  std::string spelling;
  std::string hash;
  bool rejected = false;
};

struct PathState {
  std::optional<Copy> local, cachedLocal, server, cachedServer;
};

const char* const kPaths[] = {"notes/a.md", "notes/b.md", "maps/town.png", "maps/", "empty/", "c.md"};
const char* const kHashes[] = {"h1", "h2", "h3"};

std::string randomCase(std::mt19937& rng, const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (rng() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<Copy> randomCopy(std::mt19937& rng, const std::string& path, bool mayReject) {
  if (rng() % 3 == 0) return std::nullopt;
  Copy copy{randomCase(rng, path), kHashes[rng() % 3]};
  if (path.back() == '/') copy.hash = "folder";
  if (mayReject && path.back() != '/' && rng() % 5 == 0) copy.rejected = true;
  return copy;
}

TEST(ClassifyPropertyTest, NoChangedCopyIsLostOnRandomStates) {
  constexpr unsigned kCases = 3000;
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    std::mt19937 rng(seed);
    std::map<std::string, PathState> states;
    std::vector<FileEntry> local;
    std::vector<ServerEntry> server;
    CachedManifest cache;
    for (const std::string path : kPaths) {
      PathState st{randomCopy(rng, path, false), randomCopy(rng, path, false), randomCopy(rng, path, true),
                   randomCopy(rng, path, false)};
      if (st.local) local.push_back(FileEntry{st.local->spelling, st.local->hash, 1, 1});
      if (st.cachedLocal)
        cache.Files.push_back(CachedEntry{st.cachedLocal->spelling, st.cachedLocal->hash, 1});
      if (st.server) {
        server.push_back(
            ServerEntry{"", st.server->spelling, st.server->hash, 1, st.server->rejected ? "too_large" : ""});
      }
      if (st.cachedServer)
        cache.ServerFiles.push_back(ServerEntry{"", st.cachedServer->spelling, st.cachedServer->hash});
      states[path] = st;
    }

    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const FileAction& action : Classify(local, server, cache)) {
      const auto it = states.find(ToLower(action.Path));
      ASSERT_NE(it, states.end()) << action.Path;
      const PathState& st = it->second;
      const bool localUnchanged = st.local && st.cachedLocal && st.local->hash == st.cachedLocal->hash;
      const bool serverReplaceable =
          !st.server || st.server->rejected || (st.cachedServer && st.server->hash == st.cachedServer->hash);
      switch (action.Action) {
        case ActionPull:
          ASSERT_TRUE(st.server);
          EXPECT_EQ(action.Path, st.server->spelling);
          EXPECT_TRUE(!st.local || localUnchanged) << "pull over a changed local copy " << action.Path;
          break;
        case ActionDeleteLocal:
          ASSERT_TRUE(st.local);
          EXPECT_EQ(action.Path, st.local->spelling);
          EXPECT_TRUE(localUnchanged) << "local delete of a changed copy " << action.Path;
          EXPECT_FALSE(st.server);
          break;
        case ActionPush:
          ASSERT_TRUE(st.local);
          EXPECT_EQ(action.Path, st.local->spelling);
          EXPECT_TRUE(serverReplaceable) << "push over a changed server copy " << action.Path;
          break;
        case ActionDeleteServer:
          ASSERT_TRUE(st.server);
          EXPECT_EQ(action.Path, st.server->spelling);
          EXPECT_FALSE(st.local) << "server delete with a local copy " << action.Path;
          EXPECT_TRUE(serverReplaceable) << "server delete of a changed copy " << action.Path;
          break;
        case ActionConflict:
          ASSERT_TRUE(st.local && st.server);
          EXPECT_EQ(action.Path, st.server->spelling);
          EXPECT_NE(st.local->hash, st.server->hash);
          break;
        case ActionNone:
          ADD_FAILURE() << "ActionNone emitted for " << action.Path;
          break;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vq::sync
