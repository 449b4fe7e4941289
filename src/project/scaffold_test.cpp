/*
 * Runs the scaffold against real temporary folders, with emphasis on what it must leave alone:
 * folders spelled in another case, and metadata files already there. The generated files are
 * checked for order, content and the Exists flag, and then one is written over an existing file.
 */
#include "project/scaffold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "testsupport/test_util.h"

namespace vq::project {
namespace {

TEST(ScaffoldTest, MakesTheShelvesAndKeepsWhatIsThere) {
  testing::TempDir tmp;
  // An older project: a lower-case library holding an NPC shelf in another case with its own
  // metadata.md.
  tmp.Write("library/npcs/metadata.md", "---\nicon: crown\n---\n");
  // The returned name must be the spelling on disk, "library", since callers build paths from it.
  Result<std::string> library = Scaffold(tmp.path());
  ASSERT_OK(library);
  EXPECT_EQ(*library, "library");
  EXPECT_EQ(tmp.Read("library/npcs/metadata.md"), "---\nicon: crown\n---\n");
  // No second spelling was made beside them (listed, since Windows finds either spelling).
  auto names = [&](const std::string& dir) {
    std::vector<std::string> out;
    Result<std::vector<platform::DirEntry>> entries = platform::FileSystem::Default().ReadDir(tmp.Path(dir));
    for (const platform::DirEntry& e : entries.value()) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(std::ranges::count(names("."), "Library"), 0);
  EXPECT_EQ(std::ranges::count(names("library"), "NPCs"), 0);
  // Exactly one npcs, and no NPCs above, shows that the shelf was reused.
  EXPECT_EQ(std::ranges::count(names("library"), "npcs"), 1);
  // Shelves that were missing are made under the lower-case library with their own icon and type.
  EXPECT_EQ(tmp.Read("library/Battle Maps/metadata.md"), "---\nicon: map\ndefaultType: battle-map\n---\n");
  EXPECT_EQ(tmp.Read("library/Spells/metadata.md"), "---\nicon: spell\ndefaultType: spell\n---\n");
  EXPECT_TRUE(platform::IsDir(platform::FileSystem::Default(), tmp.Path(".vq")));

  // Edited since: a second run leaves it alone.
  tmp.Write("library/Spells/metadata.md", "---\nicon: flame\ndefaultType: spell\n---\n");
  ASSERT_OK(Scaffold(tmp.path()));
  EXPECT_EQ(tmp.Read("library/Spells/metadata.md"), "---\nicon: flame\ndefaultType: spell\n---\n");
}

// A plain file sits where the first shelf's folder has to go, so Scaffold must return an error
// rather than the library name.
TEST(ScaffoldTest, AShelfThatIsAFileFails) {
  testing::TempDir tmp;
  tmp.Write("Library/Abilities", "not a folder");
  Result<std::string> library = Scaffold(tmp.path());
  ASSERT_FALSE(library.ok());
  // Only the beginning is compared, because the text after the colon comes from the file system
  // call that failed.
  EXPECT_TRUE(library.error().message().starts_with("failed to create Library/Abilities: "))
      << library.error().message();
}

TEST(ScaffoldTest, GeneratedFiles) {
  testing::TempDir tmp;
  // Only this file exists beforehand, so Exists must be true for the middle entry and false for
  // CLAUDE.md.
  tmp.Write("AGENTS.md", "mine");
  std::vector<GeneratedFile> files = GeneratedFiles(tmp.path());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].RelPath, "CLAUDE.md");
  EXPECT_EQ(files[0].Content, "@AGENTS.md\n");
  EXPECT_FALSE(files[0].Exists);
  EXPECT_EQ(files[1].RelPath, "AGENTS.md");
  // Content is the built-in text, not the "mine" on disk; Exists is the only trace of the user's
  // file.
  EXPECT_TRUE(files[1].Content.starts_with("# Tomekeep (vq) Project\n"));
  EXPECT_TRUE(files[1].Exists);
  EXPECT_EQ(files[2].RelPath, ".vqignore");
  EXPECT_TRUE(files[2].Content.starts_with("# Files and folders that should not be synced to Tomekeep.\n"));
  EXPECT_TRUE(files[2].Content.ends_with("\n# Archives\n*.zip\n*.tar.gz\n*.rar\n"));
  // Writing the entry that exists shows that the old text is replaced in full and the new text
  // arrives byte for byte.
  ASSERT_OK(WriteGeneratedFile(tmp.path(), files[1]));
  EXPECT_EQ(tmp.Read("AGENTS.md"), files[1].Content);
}

TEST(ScaffoldTest, ReservedTopLevelNames) {
  EXPECT_TRUE(IsReservedTopLevel("Library"));
  EXPECT_TRUE(IsReservedTopLevel("LIBRARY"));
  EXPECT_TRUE(IsReservedTopLevel("Shared"));
  // Case is ignored, but the whole name must match.
  EXPECT_FALSE(IsReservedTopLevel("Libraries"));
}

}  // namespace
}  // namespace vq::project
