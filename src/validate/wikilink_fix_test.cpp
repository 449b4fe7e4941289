/*
 * Runs the project, folder and single-file repair on real files in a temporary project, then
 * compares three things: the reported fixes and failures, the text left on disk, and the writes
 * that were asked for. The fixture seeds two files named goblin.md and an image, so the expected
 * links also show which of two equally named files was chosen. RecordingWriter takes the place of
 * the command's writer and hands its function to FixProject, FixDir or FixFile.
 */
#include "validate/wikilink_fix.h"

#include <gtest/gtest.h>

#include "testsupport/ruleset_fixture.h"

namespace vq::validate {
namespace {

// Writes in place, as the command's atomic writer would once its checks pass, and records what
// it was asked to write; `refuse` names a document whose write fails.
struct RecordingWriter {
  // Base names in the order of the writes; a refused document is not added.
  std::vector<std::string> written;
  std::string refuse;

  // The returned function holds a pointer to this object, so the writer must outlive the repair
  // call it is passed to.
  DocumentWriter fn() {
    return [this](const std::string& path, std::string_view before, std::string_view after) -> Error {
      // Reads the file again to check the writer's contract: `before` must be exactly what the
      // document holds on disk.
      auto now = platform::FileSystem::Default().ReadFile(path);
      EXPECT_OK(now);
      EXPECT_EQ(*now, before) << path;
      // The refusal comes before the write, so the document keeps its wikilink, as after a real
      // edit made meanwhile.
      if (filepath::Base(path) == refuse) return ErrDocumentChanged();
      written.push_back(filepath::ToSlash(filepath::Base(path)));
      return platform::FileSystem::Default().WriteFile(path, after, 0644);
    };
  }
};

class WikilinkFixTest : public RulesetTest {
 protected:
  void SetUp() override {
    RulesetTest::SetUp();
    // Both goblin files answer to [[Goblin]]: from npcs/ the one in the same folder is nearer,
    // from scenes/ they are equally near.
    project_.Write("npcs/goblin.md", "# Goblin\n");
    project_.Write("monsters/goblin.md", "# Goblin\n");
    project_.Write("maps/old mill.png", "png");
  }

  std::vector<std::string> FixTexts(const FixResult& result) {
    std::vector<std::string> out;
    // Each fix is copied, so switching the separators to slashes leaves the result itself as it
    // was.
    for (Fix fix : result.Fixes) {
      fix.File = filepath::ToSlash(fix.File);
      out.push_back(fix.String());
    }
    return out;
  }
};

TEST_F(WikilinkFixTest, RepairsTypedDocumentsOnlyAndKeepsEveryOtherByte) {
  const std::string boss =
      "---\ntype: npc\n---\r\n# Boss\r\n[[Goblin]] and [[Goblin#Big Fight|his kin]]\r\n"
      "```\n[[Goblin]]\n```\nTail [[Nobody]]  \n\n";
  project_.Write("npcs/boss.md", boss);
  project_.Write("scenes/metadata.md", "---\ndefaultType: scene\n---\n");
  // Has no `type:` of its own and gets one from the folder's default; the missing final newline
  // must stay missing.
  project_.Write("scenes/cave.md", "![[Old Mill.png]]\n[[Goblin]]");
  project_.Write("scenes/untyped/metadata.md", "---\ndefaultType: Document\n---\n");
  project_.Write("notes/plain.md", "[[Goblin]]\n");                         // untyped, untyped folder
  project_.Write("notes/unknown.md", "---\ntype: zzz\n---\n[[Goblin]]\n");  // no schema
  project_.Write("notes/spell.md", "---\ntype: spell\n---\n[[Goblin]]\n");  // links unchecked: still repaired
  RecordingWriter writer;
  FixResult result = FixProject(project_.path(), writer.fn());
  EXPECT_EQ(FixTexts(result), (std::vector<std::string>{
                                  "notes/spell.md:4: fixed: Resolved wikilink to markdown link",
                                  "npcs/boss.md:5: fixed: Resolved wikilink to markdown link",
                                  "scenes/cave.md:1: fixed: Resolved wikilink to markdown link",
                                  "scenes/cave.md:2: fixed: Resolved wikilink to markdown link",
                              }));
  EXPECT_TRUE(result.Failures.empty());
  EXPECT_EQ(project_.Read("npcs/boss.md"),
            "---\ntype: npc\n---\r\n# Boss\r\n[Goblin](goblin.md) and [his kin](goblin.md#Big%20Fight)\r\n"
            "```\n[[Goblin]]\n```\nTail [[Nobody]]  \n\n");
  // The image text comes from the file's name, "old mill", not from the wikilink's "Old Mill".
  EXPECT_EQ(project_.Read("scenes/cave.md"),
            "![old mill](../maps/old%20mill.png)\n[Goblin](../monsters/goblin.md)");
  EXPECT_EQ(project_.Read("notes/plain.md"), "[[Goblin]]\n");
  EXPECT_EQ(project_.Read("notes/unknown.md"), "---\ntype: zzz\n---\n[[Goblin]]\n");
  // One write per changed document, however many of its lines were repaired.
  EXPECT_EQ(writer.written, (std::vector<std::string>{"spell.md", "boss.md", "cave.md"}));

  // Run again: nothing left to repair, nothing written.
  RecordingWriter again;
  FixResult second = FixProject(project_.path(), again.fn());
  EXPECT_TRUE(second.Fixes.empty());
  EXPECT_TRUE(again.written.empty());
}

TEST_F(WikilinkFixTest, ADocumentNotWrittenIsReportedNotListedAsFixed) {
  // The refused a.md comes before b.md, so the fix listed for b.md shows that a failed write does
  // not stop the walk.
  project_.Write("npcs/a.md", "---\ntype: npc\n---\n[[Goblin]]\n");
  project_.Write("npcs/b.md", "---\ntype: npc\n---\n[[Goblin]]\n");
  RecordingWriter writer;
  writer.refuse = "a.md";
  FixResult result = FixProject(project_.path(), writer.fn());
  EXPECT_EQ(FixTexts(result),
            std::vector<std::string>{"npcs/b.md:4: fixed: Resolved wikilink to markdown link"});
  ASSERT_EQ(result.Failures.size(), 1u);
  EXPECT_EQ(filepath::ToSlash(result.Failures[0].String()),
            "npcs/a.md: not fixed: it changed on disk while it was being repaired, so it was left as it is");
  EXPECT_TRUE(result.Failures[0].Reason.Is(ErrDocumentChanged()));
}

TEST_F(WikilinkFixTest, AFolderOrAFileResolvesAgainstTheWholeProject) {
  // This default type reaches down into Library/NPCs, whose documents have no front matter.
  project_.Write("Library/metadata.md", "---\ndefaultType: npc\n---\n");
  project_.Write("Library/NPCs/boss.md", "[[Goblin]]\n");
  project_.Write("Library/NPCs/other.md", "[[Goblin]]\n");
  // Lies outside the folder given to FixDir, so it must be missing from that result and still hold
  // its wikilink for FixFile below.
  project_.Write("npcs/c.md", "---\ntype: npc\n---\n[[Goblin]]\n");
  RecordingWriter writer;
  FixResult dir = FixDir(project_.path(), project_.Path("Library/NPCs"), writer.fn());
  EXPECT_EQ(FixTexts(dir),
            (std::vector<std::string>{"Library/NPCs/boss.md:1: fixed: Resolved wikilink to markdown link",
                                      "Library/NPCs/other.md:1: fixed: Resolved wikilink to markdown link"}));
  // The target lies outside the repaired folder: names are looked up in the whole project even
  // when only a part of it is repaired.
  EXPECT_EQ(project_.Read("Library/NPCs/boss.md"), "[Goblin](../../monsters/goblin.md)\n");

  FixResult file = FixFile(project_.path(), project_.Path("npcs/c.md"), writer.fn());
  EXPECT_EQ(FixTexts(file),
            std::vector<std::string>{"npcs/c.md:4: fixed: Resolved wikilink to markdown link"});
  EXPECT_EQ(project_.Read("npcs/c.md"), "---\ntype: npc\n---\n[Goblin](goblin.md)\n");
}

}  // namespace
}  // namespace vq::validate
