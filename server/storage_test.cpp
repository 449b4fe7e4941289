/*
 * Tests the lookup of entries under a folder against a real database in a temporary directory. The
 * fixture fills one project with paths that share prefixes or differ in letter case and commits
 * them; each lookup then runs in a Session of its own.
 */
#include "server/storage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/client_path.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

using testing::TempDir;

class FilesUnderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Storage::Open(tmp_.Path("db"));
    ASSERT_OK(opened);
    storage_ = std::move(opened).value();
    auto s = storage_->Begin();
    ASSERT_OK(s);
    Account owner = *s->CreateAccount("gm@example.com", "Game Master", 1);
    project_ = s->CreateProject(owner.id, "Keep", 1)->id;
    int n = 0;
    // Neighbours in byte order test the edges of a prefix match: '.' is the byte before '/' and
    // '0' the byte after it, so "npc.md" sorts just before "npc/" and "mixed0.md" just after
    // everything under "mixed/".
    for (const char* path : {"npc/", "npc/ann.md", "npcs/", "npcs/bob.md", "npcs/deep/cid.md", "npc.md",
                             "Ñpcs/", "Ñpcs/dora.md", "ñpcs-old/eve.md", "Mixed/Case/Fay.md", "mixed0.md"}) {
      FileRow row{.id = "f" + std::to_string(++n), .project_id = project_, .path = path};
      if (IsFolderPath(path)) row.kind = EntryKind::kFolder;
      ASSERT_OK(s->InsertFile(row, 1));
    }
    ASSERT_OK(s->Commit());
  }

  // The caller must hold no Session of its own: Begin would wait for the mutex that Session keeps
  // locked.
  std::vector<std::string> Under(const std::string& folder) {
    auto s = storage_->Begin();
    EXPECT_OK(s);
    auto rows = s->FilesUnder(project_, folder);
    EXPECT_OK(rows);
    std::vector<std::string> paths;
    for (const FileRow& r : *rows) paths.push_back(r.path);
    // Sorted by bytes, so expected lists must be in byte order and do not depend on the query's
    // order.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Declared before storage_ and so destroyed after it: the database closes while its directory
  // still exists.
  TempDir tmp_;
  std::unique_ptr<Storage> storage_;
  std::string project_;
};

// Folders whose names are not ASCII, that differ from the stored spelling in letter case, or
// that share a prefix with a sibling ("npc/" and "npcs/") select exactly their own entries.
TEST_F(FilesUnderTest, SelectsExactlyTheEntriesUnderTheFolder) {
  struct Case {
    std::string folder;
    std::vector<std::string> want;
  } cases[] = {
      {"npc/", {"npc/", "npc/ann.md"}},
      {"npcs/", {"npcs/", "npcs/bob.md", "npcs/deep/cid.md"}},
      {"NPCS/Deep/", {"npcs/deep/cid.md"}},
      {"Ñpcs/", {"Ñpcs/", "Ñpcs/dora.md"}},
      {"ñpcs/", {"Ñpcs/", "Ñpcs/dora.md"}},
      {"mixed/case/", {"Mixed/Case/Fay.md"}},
      {"nothing/", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Under(c.folder), c.want) << c.folder;
}

TEST_F(FilesUnderTest, RefusesAPathThatIsNotAFolder) {
  auto s = storage_->Begin();
  ASSERT_OK(s);
  EXPECT_FALSE(s->FilesUnder(project_, "npcs").ok());
}

}  // namespace
}  // namespace vq::server
