/*
 * Puts the same paths to the three kind questions in one table, then checks that canonicalizing
 * touches nothing but the extension. Only strings are involved; no file needs to exist.
 */
#include "protocol/file_kinds.h"

#include <gtest/gtest.h>

namespace vq::protocol {
namespace {

TEST(FileKindsTest, KindsByExtension) {
  struct Case {
    const char* path;
    bool markdown, hostable;
    const char* content_type;
  };
  // Markdown rows are hostable yet expect no content type, because that answer covers binaries
  // only. The last dot decides, so "notes.md.bak" is not markdown, while a bare ".md" is.
  const Case cases[] = {
      {"npcs/bob.md", true, true, ""},
      {"Map.Md", true, true, ""},
      {"lore.MARKDOWN", true, true, ""},
      {"Maps/Town.PNG", false, true, "image/png"},
      {"a.jpeg", false, true, "image/jpeg"},
      {"a.JPG", false, true, "image/jpeg"},
      {"a.gif", false, true, "image/gif"},
      {"a.webp", false, true, "image/webp"},
      {"rules.pdf", false, true, "application/pdf"},
      {"photo.tiff", false, false, ""},
      {"notes.md.bak", false, false, ""},
      {"folder.md/readme", false, false, ""},  // the dot is in a folder name
      {"folder.md\\readme", false, false, ""},
      {"README", false, false, ""},
      {".md", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsMarkdown(c.path), c.markdown);
    EXPECT_EQ(IsHostable(c.path), c.hostable);
    EXPECT_EQ(BinaryContentType(c.path), c.content_type);
  }
}

TEST(FileKindsTest, CanonicalizeLowersOnlyTheExtension) {
  EXPECT_EQ(canonicalizeExt("Maps/Town.PNG"), "Maps/Town.png");
  EXPECT_EQ(canonicalizeExt("Map.Md"), "Map.md");
  // The dot belongs to a folder, so its capital X stays.
  EXPECT_EQ(canonicalizeExt("Dir.X/README"), "Dir.X/README");
  EXPECT_EQ(canonicalizeExt("NoExt"), "NoExt");
  // The capital Ä before the dot must survive unlowered.
  EXPECT_EQ(canonicalizeExt("Ünï/Ä.JPEG"), "Ünï/Ä.jpeg");
}

}  // namespace
}  // namespace vq::protocol
