#include "image/attach.h"

#include <gtest/gtest.h>

#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::image {
namespace {

using testing::TempDir;

struct Case {
  const char* name;
  std::string before;
  AttachRequest req;  // paths relative to the temporary folder
  std::string after;
};

TEST(AttachTest, PutsTheLinkIntoItsSection) {
  const Case cases[] = {
      {"replaces the whole body of an existing section",
       "# Tanner\n\n## Portrait\n\n![old](old.png)\nA sentence.\n\n## Voice\n\nGruff.\n",
       {"npc.md", "art/tanner.png", "Portrait", "", 0},
       "# Tanner\n\n## Portrait\n\n![Tanner](art/tanner.png)\n\n## Voice\n\nGruff.\n"},
      {"matches the heading in any case and level",
       "# T\n\n#### PORTRAIT\nold\n",
       {"npc.md", "p.png", "portrait", "A face", 2},
       "# T\n\n#### PORTRAIT\n\n![A face](p.png)\n\n"},
      {"appends above a closing rule",
       "# T\n\nSome text.\n\n---\n",
       {"npc.md", "p.png", "Portrait", "", 3},
       "# T\n\nSome text.\n\n### Portrait\n\n![T](p.png)\n\n---\n"},
      {"an empty document",
       "",
       {"npc.md", "p.png", "Portrait", "", 0},
       "## Portrait\n\n![Portrait](p.png)\n"},
      {"encodes blanks and finds the image from the document's folder",
       "# Ann\n",
       {"npcs/ann.md", "art/Old Maps/ann.png", "Portrait", "", 0},
       "# Ann\n\n## Portrait\n\n![Ann](../art/Old%20Maps/ann.png)\n"},
      {"a bold line is no section of its own",
       "# T\n\n**Portrait**\n\nx\n",
       {"npc.md", "p.png", "Portrait", "", 0},
       "# T\n\n**Portrait**\n\nx\n\n## Portrait\n\n![T](p.png)\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    tmp.Write(c.req.MarkdownPath, c.before);
    AttachRequest req = c.req;
    req.MarkdownPath = tmp.Path(c.req.MarkdownPath);
    req.ImagePath = tmp.Path(c.req.ImagePath);
    auto changed = Attach(req);
    ASSERT_OK(changed) << c.name;
    EXPECT_TRUE(*changed) << c.name;
    EXPECT_EQ(tmp.Read(c.req.MarkdownPath), c.after) << c.name;
  }
}

TEST(AttachTest, TheSameAttachTwiceWritesOnce) {
  TempDir tmp;
  tmp.Write("npc.md", "# Tanner\n\n## Portrait\n\nold\n");
  const AttachRequest req{tmp.Path("npc.md"), tmp.Path("p.png"), "Portrait", "", 0};
  ASSERT_TRUE(*Attach(req));
  testing::FaultFs fs;
  auto again = Attach(req, fs);
  ASSERT_OK(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(fs.CallCount(testing::FsOp::kCreateTemp) + fs.CallCount(testing::FsOp::kWriteFile), 0);
}

TEST(AttachTest, Failures) {
  TempDir tmp;
  EXPECT_TRUE(
      Attach({tmp.Path("none.md"), "p.png", "S", "", 0}).error().message().starts_with("read markdown: "));
  tmp.Write("a.md", "x\n");
  EXPECT_FALSE(Attach({tmp.Path("a.md"), "p.png", "S", "", -1}).ok());
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kCreateTemp, Error::New("disk full"));
  EXPECT_TRUE(Attach({tmp.Path("a.md"), tmp.Path("p.png"), "S", "", 0}, fs)
                  .error()
                  .message()
                  .starts_with("write markdown: "));
  EXPECT_EQ(tmp.Read("a.md"), "x\n");
}

}  // namespace
}  // namespace vq::image
