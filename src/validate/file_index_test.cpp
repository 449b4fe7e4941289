/*
 * Checks the file index, the path distance and the choice of the nearest file, mostly through
 * tables of cases. The index tests write files to a temporary project, build an index and look
 * names up in it. One test builds the same project from a folder and from a list and requires
 * equal answers, which ties the two builders together.
 */
#include "validate/file_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::validate {
namespace {

using Paths = std::vector<std::string>;

// The index keeps the system's separators; the cases are written with "/".
Paths Native(Paths paths) {
  for (std::string& path : paths) path = filepath::FromSlash(path);
  return paths;
}

TEST(FileIndexTest, IndexesLinkableFilesByName) {
  testing::TempDir project;
  // Mixes files that must be found with ones that must not: an extension outside the list, no
  // extension at all, and dot folders both at the top and further down.
  for (const char* rel : {"npcs/goblin.md", "monsters/goblin.md", "Maps/Old Mill.PNG", "art/logo.svg",
                          "art/readme.txt", "art/noext", ".hidden/secret.md", "notes/.git/x.md",
                          "notes/.draft.md", "index.md", "books/rules.PDF"}) {
    project.Write(rel, "x");
  }
  FileIndex index = BuildFileIndex(project.path());
  struct Case {
    std::string name;
    Paths want;
  } cases[] = {
      {"goblin.md", {"monsters/goblin.md", "npcs/goblin.md"}},  // walk order
      {"GOBLIN.MD", {"monsters/goblin.md", "npcs/goblin.md"}},
      {"old mill.png", {"Maps/Old Mill.PNG"}},
      {"logo.svg", {"art/logo.svg"}},
      {"rules.pdf", {"books/rules.PDF"}},
      {"index.md", {"index.md"}},
      {".draft.md", {"notes/.draft.md"}},  // only folders are hidden by a leading dot
      {"readme.txt", {}},
      {"noext", {}},
      {"secret.md", {}},
      {"x.md", {}},
      {"missing.md", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(index.Resolve(c.name), Native(c.want)) << c.name;
}

TEST(FileIndexTest, RootIsEnteredWhateverItsName) {
  testing::TempDir dir;
  dir.Write(".project/a.md", "x");
  dir.Write(".project/.vq/cache.md", "x");
  // Here .project is the root and is entered, while .vq is a folder met during the walk and is
  // pruned.
  FileIndex index = BuildFileIndex(dir.Path(".project"));
  EXPECT_EQ(index.Resolve("a.md"), Paths{"a.md"});
  EXPECT_EQ(index.Resolve("cache.md"), Paths{});
}

TEST(FileIndexTest, UnreadableFoldersAreSkipped) {
  testing::TempDir project;
  project.Write("a.md", "x");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kReadDir, ErrPermission());
  // A failed listing does not surface as an error: the caller gets an index without the files. The
  // missing root below behaves the same way.
  FileIndex index = BuildFileIndex(project.path(), fs);
  EXPECT_EQ(index.Resolve("a.md"), Paths{});
  EXPECT_EQ(BuildFileIndex(project.Path("missing")).Resolve("a.md"), Paths{});
}

TEST(FileIndexTest, FromPathsMatchesTheWalkOfTheSameFiles) {
  // "a-b" sorts before "a/" as a whole path but after "a" as a folder name: walk order wins.
  // Upper case sorts first ("Maps" before "lore"); no two paths differ only in case, since a
  // file system that folds case would hold them as one file.
  const Paths files = {"a-b/x.md",           "a/x.md",      "a/b/X.md",      "x.md",          ".git/x.md",
                       "notes/.drafts/x.md", "notes/.x.md", "lore/mill.png", "Maps/Mill.PNG", "readme.txt"};
  testing::TempDir project;
  for (const std::string& rel : files) project.Write(rel, "x");
  FileIndex walked = BuildFileIndex(project.path());
  Paths listed = files;
  listed.push_back("a/");  // folder entries are not files
  listed.push_back("empty/");
  // Reversing the input ensures that the expected order comes from the sort and not from the way
  // the list was written.
  std::reverse(listed.begin(), listed.end());
  FileIndex fromList = FileIndexFromPaths(listed);
  // The names "a" and "empty" check that folder entries left no key behind, and readme.txt that
  // the extension filter applies to a list as well.
  for (const char* name : {"x.md", ".x.md", "mill.png", "readme.txt", "a", "empty"}) {
    EXPECT_EQ(fromList.Resolve(name), walked.Resolve(name)) << name;
  }
  // Comparing the two indexes would pass if both were wrong in the same way, so the order is also
  // spelled out. Within folder "a", element "b" sorts before "x.md"; "a" sorts before "a-b", and
  // the root's x.md comes last.
  EXPECT_EQ(fromList.Resolve("x.md"), Native({"a/b/X.md", "a/x.md", "a-b/x.md", "x.md"}));
}

// From a/b/c to a/d/e.md the path is ../../d/e.md, four elements. From ../x to y there is none,
// because the name of the folder to come back down into is unknown; an absolute and a relative
// path cannot be related either.
TEST(PathDistanceTest, CountsElementsOfTheRelativePath) {
  struct Case {
    std::string from, target;
    int want;
  } cases[] = {
      {"npcs", "npcs/goblin.md", 1},
      {"scenes", "monsters/goblin.md", 3},
      {".", "a.md", 1},
      {"a/b/c", "a/d/e.md", 4},
      {"a/b", "a", 1},
      {"a", "a", 1},
      {"a", "../b", 3},
      {"./a/", "a/x.md", 1},
      {"../x", "y", 9999},
      {"/abs", "rel", 9999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pathDistance(c.from, c.target), c.want) << c.from << " -> " << c.target;
}

// From npcs/deep the goblin in npcs is 2 away (../goblin.md) and the one in monsters 4. From the
// root both are 2 away, so the earlier wins again. The last two cases take the early returns for
// one candidate and for none.
TEST(ClosestFileTest, PicksTheNearest) {
  const Paths goblins = {"monsters/goblin.md", "npcs/goblin.md"};
  struct Case {
    std::string source;
    Paths candidates;
    std::string want;
  } cases[] = {
      {"scenes/cave.md", goblins, "monsters/goblin.md"},  // a tie: the earlier wins
      {"npcs/boss.md", goblins, "npcs/goblin.md"},
      {"npcs/deep/boss.md", goblins, "npcs/goblin.md"},
      {"boss.md", goblins, "monsters/goblin.md"},
      {"npcs/boss.md", {"far/away/goblin.md"}, "far/away/goblin.md"},
      {"npcs/boss.md", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClosestFile(c.source, c.candidates), c.want) << c.source;
}

}  // namespace
}  // namespace vq::validate
