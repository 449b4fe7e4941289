/*
 * Checks category lookup on path text alone, then resolving and copying in a temporary folder. The
 * copy test is one sequence on the same target, in which a first copy, a refusal, a forced
 * overwrite and a rename each build on the state left before. Expected paths are built with
 * tmp.Path, so they match what the code joins.
 */
#include "project/use.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::project {
namespace {

TEST(UseTest, CategoryFromSource) {
  // Root and sources both go through FromSlash, so the table also works where the separator is a
  // backslash.
  const std::string root = filepath::FromSlash("/p");
  // Matches come back in the listed spelling, "NPCs" as "npcs". The last row lies outside the
  // root, yet its folders are still searched.
  const struct {
    std::string source;
    std::optional<std::string> want;
  } cases[] = {
      {"/p/Library/NPCs/grognard.md", "npcs"},
      {"/p/c1/session-2/Scenes/fight.md", "scenes"},
      {"/p/Library/Card-Sheets/deck.md", "card-sheets"},
      {"/p/Library/Spells/npcs/odd.md", "npcs"},  // the innermost folder decides
      {"/p/Library/Portraits/x.png", std::nullopt},
      {"/p/Library/Battle Maps/keep.png", std::nullopt},
      {"/p/npcs.md", std::nullopt},  // the file's own name is no folder
      {"/elsewhere/items/sword.md", "items"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(categoryFromSource(root, filepath::FromSlash(c.source)), c.want) << c.source;
  }
}

TEST(UseTest, ResolvesFromTheWorkingDirectoryFirst) {
  testing::TempDir tmp;
  // The same relative path exists under the root and under c1, so the result shows which base was
  // tried first.
  tmp.Write("Library/NPCs/a.md", "root's");
  tmp.Write("c1/Library/NPCs/a.md", "working directory's");
  tmp.Mkdir("c1/session-1");
  const std::string wd = tmp.Path("c1");
  EXPECT_EQ(*resolveSourcePath(tmp.path(), wd, "Library/NPCs/a.md"), tmp.Path("c1/Library/NPCs/a.md"));
  EXPECT_EQ(*resolveSourcePath(tmp.path(), tmp.path(), "Library/NPCs/a.md"), tmp.Path("Library/NPCs/a.md"));
  EXPECT_EQ(*resolveSessionDir(tmp.path(), wd, "session-1"), tmp.Path("c1/session-1"));
  // The first candidate, c1/c1/session-1, does not exist, so the one under the root is taken.
  EXPECT_EQ(*resolveSessionDir(tmp.path(), wd, "c1/session-1"), tmp.Path("c1/session-1"));
  // Both candidates exist but are folders, which a source may not be; the message lists them in
  // the order tried.
  EXPECT_EQ(resolveSourcePath(tmp.path(), wd, "Library/NPCs").error().message(),
            "source \"Library/NPCs\" not found (tried " + tmp.Path("c1/Library/NPCs") + ", " +
                tmp.Path("Library/NPCs") + ")");
  // The reverse case: both candidates exist, but as files.
  EXPECT_EQ(resolveSessionDir(tmp.path(), wd, "Library/NPCs/a.md").error().message(),
            "destination session \"Library/NPCs/a.md\" not found (tried " + tmp.Path("c1/Library/NPCs/a.md") +
                ", " + tmp.Path("Library/NPCs/a.md") + ")");
}

TEST(UseTest, UseFileRoutesRefusesAndForces) {
  testing::TempDir tmp;
  const std::string src = tmp.Write("Library/NPCs/grognard.md", "# Grognard\n");
  const std::string session = tmp.Mkdir("c1/session-3");
  Result<std::string> target =
      UseFile(tmp.path(), "Library/NPCs/grognard.md", src, session, "", UseOverwrite::kRefuse);
  ASSERT_OK(target);
  EXPECT_EQ(*target, tmp.Path("c1/session-3/npcs/grognard.md"));
  EXPECT_EQ(tmp.Read("c1/session-3/npcs/grognard.md"), "# Grognard\n");

  // New text in the source lets the later reads tell a real overwrite from an old copy left in
  // place.
  tmp.Write("Library/NPCs/grognard.md", "# Grognard the Bold\n");
  // "x" names no file: this argument serves only the message of a failed copy, and src is what
  // gets copied.
  Result<std::string> again = UseFile(tmp.path(), "x", src, session, "", UseOverwrite::kRefuse);
  EXPECT_EQ(again.error().message(), "destination " + Quote(tmp.Path("c1/session-3/npcs/grognard.md")) +
                                         " already exists (use --force to overwrite)");
  ASSERT_OK(UseFile(tmp.path(), "x", src, session, "", UseOverwrite::kForce));
  EXPECT_EQ(tmp.Read("c1/session-3/npcs/grognard.md"), "# Grognard the Bold\n");

  // The new name makes a different target, so refusing overwrites does not get in the way; the
  // category still comes from the source path.
  ASSERT_OK(UseFile(tmp.path(), "x", src, session, "young.md", UseOverwrite::kRefuse));
  EXPECT_EQ(tmp.Read("c1/session-3/npcs/young.md"), "# Grognard the Bold\n");
}

}  // namespace
}  // namespace vq::project
