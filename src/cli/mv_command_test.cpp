/*
 * Runs RunMv on a small project in a temporary folder and compares the messages and the files left
 * behind. Each test starts from the files SetUp writes, and Mv uses the project root as the
 * working directory, so arguments read as paths from the root. The failure tests pass a FaultFs to
 * Mv, while the checks afterwards read the disk directly and so see what was really left.
 */
#include "cli/mv_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/text.h"
#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::cli {
namespace {

using testing::FaultFs;
using testing::FsOp;

// A project: an NPC with its portrait and the portrait's sidecar, a session note that links to
// the NPC twice, and a campaign note with a wikilink to it.
class MvTest : public ::testing::Test {
 protected:
  // Also called again inside a test to write the original texts back; it does not remove files
  // that a move has added.
  void SetUp() override {
    tmp_.Write("Library/NPCs/tanner.md", "# Tanner\n\n![Tanner](../Portraits/tanner.png)\n");
    tmp_.Write("Library/Portraits/tanner.png", "png");
    tmp_.Write("Library/Portraits/tanner.metadata.md", "# Tanner's portrait\n");
    tmp_.Write("sessions/s1/notes.md",
               "See [Tanner](../../Library/NPCs/tanner.md).\n\nAgain: [T](../../Library/NPCs/tanner.md)\n");
    tmp_.Write("c1/ref.md", "Talk to [[tanner]].\n");
    tmp_.Mkdir("sessions/s2");
  }

  struct Ran {
    Error err;
    std::string out, err_text;
  };
  // Captures both streams and returns the error instead of asserting on it, so that tests of
  // success and of refusal can share it.
  Ran Mv(const std::string& src, const std::string& dest, MvMode mode = MvMode::kApply,
         MvOverwrite overwrite = MvOverwrite::kRefuse,
         platform::FileSystem& fs = platform::FileSystem::Default()) {
    std::ostringstream out, err;
    Error e = RunMv(tmp_.path(), src, dest, mode, overwrite, out, err, fs);
    return {e, out.str(), err.str()};
  }
  bool Exists(const std::string& rel) {
    return platform::Exists(platform::FileSystem::Default(), tmp_.Path(rel));
  }

  vq::testing::TempDir tmp_;
};

TEST_F(MvTest, RenamesInPlaceWithTheSidecar) {
  Ran r = Mv("Library/Portraits/tanner.png", "new-tanner");
  ASSERT_OK(r.err);
  EXPECT_TRUE(r.out.starts_with(
      "Moved Library/Portraits/tanner.png -> Library/Portraits/new-tanner.png\n"
      "Moved Library/Portraits/tanner.metadata.md -> Library/Portraits/new-tanner.metadata.md\n"
      "Rewrote 1 reference(s) across 1 file(s):\n"
      "  Library/NPCs/tanner.md:3\n"))
      << r.out;
  EXPECT_EQ(tmp_.Read("Library/Portraits/new-tanner.png"), "png");
  EXPECT_EQ(tmp_.Read("Library/Portraits/new-tanner.metadata.md"), "# Tanner's portrait\n");
  EXPECT_EQ(tmp_.Read("Library/NPCs/tanner.md"), "# Tanner\n\n![Tanner](../Portraits/new-tanner.png)\n");
  EXPECT_FALSE(Exists("Library/Portraits/tanner.png"));
}

TEST_F(MvTest, AFolderDestinationMeansIntoThatFolder) {
  for (const char* dest : {"sessions/s2", "sessions/s2/"}) {
    // The first pass moved the NPC and rewrote the notes that link to it, so the second form of
    // the argument needs the files written anew.
    SetUp();
    Ran r = Mv("Library/NPCs/tanner.md", dest);
    ASSERT_OK(r.err) << dest;
    EXPECT_TRUE(r.out.starts_with("Moved Library/NPCs/tanner.md -> sessions/s2/tanner.md\n")) << r.out;
    // The three are the two links in the session note and the NPC's own picture link. The wikilink
    // is not counted, because the file name it uses stays the same.
    EXPECT_NE(r.out.find("Rewrote 3 reference(s) across 2 file(s):\n"), std::string::npos) << r.out;
    // Its own link now resolves from the new folder; the referring documents point at it.
    EXPECT_EQ(tmp_.Read("sessions/s2/tanner.md"),
              "# Tanner\n\n![Tanner](../../Library/Portraits/tanner.png)\n");
    EXPECT_EQ(tmp_.Read("sessions/s1/notes.md"),
              "See [Tanner](../s2/tanner.md).\n\nAgain: [T](../s2/tanner.md)\n");
    // The emptied folder goes; its parent stays.
    EXPECT_FALSE(Exists("Library/NPCs"));
    EXPECT_TRUE(Exists("Library"));
    // Clears the target for the next pass, which would otherwise be refused because the
    // destination exists.
    ASSERT_OK(platform::FileSystem::Default().Rename(tmp_.Path("sessions/s2/tanner.md"), tmp_.Path("x.md")));
  }
  // A trailing slash on a folder that does not exist yet makes it.
  ASSERT_OK(Mv("c1/ref.md", "archive/old/").err);
  EXPECT_EQ(tmp_.Read("archive/old/ref.md"), "Talk to [[tanner]].\n");
}

TEST_F(MvTest, RefusesWhatCannotBeDone) {
  // A folder with the document's own name makes "sessions/s2/" resolve to something that exists
  // and is a directory, which is the fourth case.
  tmp_.Mkdir("sessions/s2/tanner.md");
  const std::string root = tmp_.path();
  const struct {
    const char* src;
    const char* dest;
    // A string rather than a literal, since several messages contain the temporary root.
    std::string want;
  } cases[] = {
      {"Library/NPCs/tanner.md", "Library/NPCs/tanner.md", "source and destination are the same"},
      {"Library/NPCs/tanner.md", "../x.md",
       "destination path " + Quote(filepath::Join(filepath::Dir(root), "x.md")) + " is outside the project root " +
           Quote(root)},
      {"Library/NPCs/tanner.md", "c1/ref.md",
       "destination \"c1/ref.md\" already exists (use --force to overwrite)"},
      {"Library/NPCs/tanner.md", "sessions/s2/", "destination \"sessions/s2/\" is a directory"},
      {"Library/NPCs/gone.md", "x.md",
       "source \"Library/NPCs/gone.md\" not found (tried " + filepath::Join(root, "Library/NPCs/gone.md") +
           ", " + filepath::Join(root, "Library/NPCs/gone.md") + ")"},
      {"Library/NPCs/tanner.md", "c1/ref.md/inner.md",
       "cannot create " + Quote(tmp_.Path("c1/ref.md/inner.md")) + ": " + Quote(tmp_.Path("c1/ref.md")) +
           " is a file"},
  };
  for (const auto& c : cases) {
    // The cases share one project, which works because a refusal leaves it unchanged. The missing
    // source lists the same path twice because the working directory is the root. The last case
    // passes the check of the destination itself and is stopped by checkCreatable.
    Ran r = Mv(c.src, c.dest);
    EXPECT_EQ(r.err.message(), c.want) << c.dest;
  }
  // The links still have their old form, so no case got as far as rewriting.
  EXPECT_EQ(tmp_.Read("sessions/s1/notes.md"),
            "See [Tanner](../../Library/NPCs/tanner.md).\n\nAgain: [T](../../Library/NPCs/tanner.md)\n");

  // The same destination was refused above; only the overwrite choice differs.
  ASSERT_OK(Mv("Library/NPCs/tanner.md", "c1/ref.md", MvMode::kApply, MvOverwrite::kForce).err);
  // Compares just the heading, 8 characters, because the picture link below it changes with the
  // folder.
  EXPECT_EQ(tmp_.Read("c1/ref.md").substr(0, 8), "# Tanner");
}

TEST_F(MvTest, DryRunChangesNothing) {
  Ran r = Mv("Library/NPCs/tanner.md", "Library/NPCs/old-tanner.md", MvMode::kDryRun);
  ASSERT_OK(r.err);
  EXPECT_TRUE(
      r.out.starts_with("DRY RUN — no files changed\n"
                        "Would move Library/NPCs/tanner.md -> Library/NPCs/old-tanner.md\n"))
      << r.out;
  // The change is printed with its line number and both texts, although the document itself is not
  // written.
  EXPECT_NE(r.out.find("  sessions/s1/notes.md:1\n    - See [Tanner](../../Library/NPCs/tanner.md).\n"
                       "    + See [Tanner](../../Library/NPCs/old-tanner.md).\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Exists("Library/NPCs/tanner.md"));
  // A rename affects the wikilink too, so its old text shows that the plan stayed a plan.
  EXPECT_EQ(tmp_.Read("c1/ref.md"), "Talk to [[tanner]].\n");
}

// A move that fails after the references were rewritten puts every document back.
TEST_F(MvTest, AFailedMoveLeavesTheProjectAsItWas) {
  const std::string notes = tmp_.Read("sessions/s1/notes.md"), ref = tmp_.Read("c1/ref.md"),
                    npc = tmp_.Read("Library/NPCs/tanner.md");
  FaultFs faulty;
  // This error is neither of the two that moveFile returns at once, so it goes on to try a copy.
  // The copy has to fail as well for the move to fail, and the message expected below is then the
  // rename's.
  faulty.FailOn(FsOp::kRenameNoReplace, Error::New("disk gone"));
  Ran r = Mv("Library/NPCs/tanner.md", "sessions/s2/tanner.md", MvMode::kApply, MvOverwrite::kRefuse, faulty);
  EXPECT_EQ(r.err.message(), "failed to move Library/NPCs/tanner.md: disk gone (nothing was changed)");
  // By the time the move fails these documents have been rewritten, so equal texts mean the
  // snapshot was written back.
  EXPECT_EQ(tmp_.Read("sessions/s1/notes.md"), notes);
  EXPECT_EQ(tmp_.Read("c1/ref.md"), ref);
  EXPECT_EQ(tmp_.Read("Library/NPCs/tanner.md"), npc);
  EXPECT_FALSE(Exists("sessions/s2/tanner.md"));

  // The picture moves, its sidecar cannot (neither renamed nor copied): the picture goes back too.
  FaultFs sidecar;
  const std::string sidecarPath = tmp_.Path("Library/Portraits/tanner.metadata.md");
  // Given a path, the fault hits the sidecar alone and the picture can still be renamed. Failing
  // the rename would not be enough, since moveFile would then copy; the read fault closes that way
  // too.
  sidecar.FailOn(FsOp::kRenameNoReplace, Error::New("disk gone"), sidecarPath);
  sidecar.FailOn(FsOp::kReadFile, Error::New("disk gone"), sidecarPath);
  r = Mv("Library/Portraits/tanner.png", "sessions/s2/", MvMode::kApply, MvOverwrite::kRefuse, sidecar);
  EXPECT_FALSE(r.err.ok()) << r.out;
  EXPECT_EQ(tmp_.Read("Library/Portraits/tanner.png"), "png");
  EXPECT_FALSE(Exists("sessions/s2/tanner.png"));
  // The NPC's link names the picture's old place again, matching the file that returned.
  EXPECT_EQ(tmp_.Read("Library/NPCs/tanner.md"), npc);
}

}  // namespace
}  // namespace vq::cli
