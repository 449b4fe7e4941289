/*
 * Checks the writer of repaired documents: it replaces matching text, refuses when the document
 * has changed and keeps the old text when the replacement fails. Each test works in a temporary
 * folder and lists it afterwards, because a temporary file left beside the document would
 * otherwise go unnoticed. Faults and edits at exact moments come from FaultFs.
 */
#include "cli/validate_command.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"
#include "validate/wikilink_fix.h"

namespace vq::cli {
namespace {

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = platform::FileSystem::Default().ReadDir(dir);
  EXPECT_OK(entries);
  for (const auto& e : *entries) names.push_back(e.name);
  return names;
}

TEST(ReplaceDocumentIfUnchangedTest, ReplacesWhatWasRead) {
  testing::TempDir dir;
  const std::string path = dir.Write("npcs/boss.md", "[[Goblin]]\n");
  ASSERT_OK(replaceDocumentIfUnchanged(path, "[[Goblin]]\n", "[Goblin](goblin.md)\n"));
  EXPECT_EQ(dir.Read("npcs/boss.md"), "[Goblin](goblin.md)\n");
  auto info = platform::FileSystem::Default().Stat(path);
  ASSERT_OK(info);
  // Compared through StoredPermissions, since what is stored for 0644 can depend on the platform.
  EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0644, platform::FileType::kRegular));
  EXPECT_EQ(Listing(dir.Path("npcs")), std::vector<std::string>{"boss.md"});
}

TEST(ReplaceDocumentIfUnchangedTest, LeavesAnEditMadeMeanwhile) {
  struct Case {
    std::string name;
    bool editDuringWrite;  // else the edit came before the write started
  } cases[] = {{"before the write", false}, {"while the new text is written", true}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.Write("boss.md", "[[Goblin]]\n");
    testing::FaultFs fs;
    if (c.editDuringWrite) {
      // The check reads the document last, after the new text is in its temporary file.
      fs.Before(testing::FsOp::kReadFile, [&](const std::string&) { dir.Write("boss.md", "edited\n"); });
    } else {
      // Here the text on disk already differs from the expected one when the call begins.
      dir.Write("boss.md", "edited\n");
    }
    // The expected text is stale in both cases by the time it is compared, so the edit wins and
    // the new text is discarded.
    Error err = replaceDocumentIfUnchanged(path, "[[Goblin]]\n", "[Goblin](goblin.md)\n", fs);
    EXPECT_TRUE(err.Is(validate::ErrDocumentChanged())) << c.name << ": " << err.message();
    EXPECT_EQ(dir.Read("boss.md"), "edited\n") << c.name;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"boss.md"}) << c.name;
  }
}

TEST(ReplaceDocumentIfUnchangedTest, AFailedWriteKeepsTheDocument) {
  testing::TempDir dir;
  const std::string path = dir.Write("boss.md", "[[Goblin]]\n");
  testing::FaultFs fs;
  // The rename comes last, so by then the temporary file is written and has to be cleaned up.
  fs.FailOn(testing::FsOp::kRename, Error::New("disk full"));
  Error err = replaceDocumentIfUnchanged(path, "[[Goblin]]\n", "[Goblin](goblin.md)\n", fs);
  EXPECT_EQ(err.message(), "replacing " + path + ": disk full");
  EXPECT_EQ(dir.Read("boss.md"), "[[Goblin]]\n");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"boss.md"});
}

}  // namespace
}  // namespace vq::cli
