/*
 * Checks the climb to the project root on real folder trees, each test in its own temporary
 * folder. The expected value is the path's text, so the tests also pin down that the result is cut
 * from the start path and not made absolute.
 */
#include "project/root.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::project {
namespace {

// The start may be a folder, a file or a path that does not exist. From
// root/c1/does-not-exist/deeper the missing folders cannot be listed, count as having no marker,
// and the climb goes on to root.
TEST(FindRootTest, WalksUpToTheFolderHoldingAMarker) {
  struct Case {
    std::string marker;  // folder created in root
    std::string start;   // relative to the temporary folder
    std::string want;    // relative to the temporary folder
  };
  const Case cases[] = {
      {"library", "root/c1/session-2/npcs", "root"},
      {"Shared", "root/c1/session-2/npcs", "root"},
      {"LIBRARY", "root", "root"},
      {"Library", "root/c1/session-2/npcs/grognard.md", "root"},
      {"Library", "root/c1/does-not-exist/deeper", "root"},
      // The marker folder itself is inside the project, not its root.
      {"Library", "root/Library/NPCs", "root"},
  };
  for (const Case& c : cases) {
    testing::TempDir tmp;
    tmp.Mkdir("root/" + c.marker);
    tmp.Mkdir("root/c1/session-2/npcs");
    tmp.Write("root/c1/session-2/npcs/grognard.md", "# Grognard\n");
    tmp.Mkdir("root/Library/NPCs");
    EXPECT_EQ(FindRoot(tmp.Path(c.start)), tmp.Path(c.want)) << c.marker << " from " << c.start;
  }
}

// The climb goes past the temporary folder to the top of the file system, so this needs every
// folder above to be free of markers. For the file start, the file's own path must come back, not
// the folder where the climb began.
TEST(FindRootTest, WithoutAMarkerTheStartPathComesBack) {
  testing::TempDir tmp;
  tmp.Mkdir("outside/sub");
  tmp.Write("outside/sub/notes.md", "x");
  for (const char* start : {"outside/sub", "outside/sub/notes.md", "outside/missing/file.md"}) {
    EXPECT_EQ(FindRoot(tmp.Path(start)), tmp.Path(start)) << start;
  }
}

TEST(FindRootTest, AMarkerThatIsAFileDoesNotCount) {
  testing::TempDir tmp;
  tmp.Mkdir("top/Library");
  tmp.Write("top/camp/Library", "not a folder");
  tmp.Write("top/camp/shared", "not a folder");
  tmp.Mkdir("top/camp/c1");
  EXPECT_FALSE(hasRootMarker(tmp.Path("top/camp")));
  // From c1 the climb passes camp, whose two entries are files, and stops at top.
  EXPECT_EQ(FindRoot(tmp.Path("top/camp/c1")), tmp.Path("top"));
}

TEST(FindRootTest, RelativeStartGivesRelativeRoot) {
  testing::TempDir tmp;
  tmp.Mkdir("proj/Library");
  tmp.Mkdir("proj/c1/s1");
  // The working directory belongs to the whole process, so it is put back at the end.
  const std::string saved = platform::Getwd().value_or("/");
  ASSERT_OK(platform::Chdir(tmp.path()));
  EXPECT_EQ(FindRoot(filepath::FromSlash("proj/c1/s1")), "proj");
  ASSERT_OK(platform::Chdir(tmp.Path("proj/c1")));
  // Dir("s1") is "." and Dir(".") is "." again, so proj is never listed although it holds the
  // marker.
  EXPECT_EQ(FindRoot("s1"), "s1") << "the walk stops at the top of a relative path";
  ASSERT_OK(platform::Chdir(saved));
}

TEST(HasRootMarkerTest, Cases) {
  testing::TempDir tmp;
  tmp.Mkdir("a/library");
  tmp.Mkdir("b/sHaReD");
  tmp.Mkdir("c/Libraries");
  tmp.Mkdir("d");
  EXPECT_TRUE(hasRootMarker(tmp.Path("a")));
  EXPECT_TRUE(hasRootMarker(tmp.Path("b")));
  // The whole name must match, not just its beginning.
  EXPECT_FALSE(hasRootMarker(tmp.Path("c")));
  EXPECT_FALSE(hasRootMarker(tmp.Path("d")));
  EXPECT_FALSE(hasRootMarker(tmp.Path("missing")));
}

}  // namespace
}  // namespace vq::project
