/*
 * Tests the path checks, the comparison key and the folder move with tables of cases. An accepted
 * path need only pass, while a refused one must also carry a given part of the message, which pins
 * down the check that fired.
 */
#include "server/client_path.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::server {
namespace {

TEST(ClientPathTest, AcceptsProjectRelativePaths) {
  struct Case {
    std::string path;
    PathKind kind;
  };
  const Case ok[] = {
      {"a.md", PathKind::kFile},
      {"Library/NPCs/Old Man.md", PathKind::kFile},
      {"maps/Town.png", PathKind::kEither},
      {"maps/", PathKind::kFolder},
      {"a/b/", PathKind::kEither},
      {"Zauberspr\xc3\xbc" "che/Feuer.md", PathKind::kFile},
      {"...md", PathKind::kFile},
  };
  // "...md" passes because only a segment that is exactly "." or ".." is refused. The literal with
  // the umlaut is split in two so that the hex escape does not swallow the "c" that follows it.
  for (const Case& c : ok) EXPECT_TRUE(CheckClientPath(c.path, c.kind).ok()) << c.path;
}

TEST(ClientPathTest, RefusesUnsafePaths) {
  struct Case {
    std::string path;
    PathKind kind;
    std::string fault;
  };
  // The order of the checks shows in "//", which is refused as absolute before its segments are
  // looked at. The NUL case passes its length of 6, since a plain literal would end at the NUL and
  // arrive as "a".
  const Case bad[] = {
      {"", PathKind::kEither, "empty"},
      {"/etc/passwd", PathKind::kFile, "absolute path"},
      {"\\\\server\\share.md", PathKind::kFile, "absolute path"},
      {"C:/x.md", PathKind::kFile, "absolute path"},
      {"a//b.md", PathKind::kFile, "empty segment"},
      {"a/./b.md", PathKind::kFile, "segment"},
      {"../b.md", PathKind::kFile, "segment"},
      {"a/..", PathKind::kFile, "segment"},
      {"a/../", PathKind::kEither, "segment"},
      {std::string("a\0b.md", 6), PathKind::kFile, "control character"},
      {"a\nb.md", PathKind::kFile, "control character"},
      {"a\x7f.md", PathKind::kFile, "control character"},
      {"bad\xff.md", PathKind::kFile, "UTF-8"},
      {"folder/", PathKind::kFile, "a folder where a file was expected"},
      {"folder", PathKind::kFolder, "must end in"},
      {"//", PathKind::kFolder, "absolute"},
      {std::string(2000, 'x'), PathKind::kFile, "too long"},
  };
  for (const Case& c : bad) {
    Error err = CheckClientPath(c.path, c.kind);
    ASSERT_FALSE(err.ok()) << c.path;
    EXPECT_NE(err.message().find(c.fault), std::string::npos) << err.message();
  }
}

TEST(ClientPathTest, KeysFoldLetterCase) {
  EXPECT_EQ(PathKey("Notes/NPC.md"), PathKey("notes/npc.md"));
  EXPECT_NE(PathKey("notes/a.md"), PathKey("notes/b.md"));
}

TEST(ClientPathTest, MovedUnderFolderKeepsTheRestOfThePath) {
  struct Case {
    std::string_view path, from, to, want;
  } cases[] = {
      {"npcs/bob.md", "npcs/", "people/", "people/bob.md"},
      {"npcs/", "npcs/", "people/", "people/"},
      {"NPCs/Deep/Bob.md", "npcs/", "Cast/", "Cast/Deep/Bob.md"},
      {"a/b/c.md", "a/b/", "x/", "x/c.md"},
      // The Kelvin sign has the key of "k" but three bytes.
      {"\u212Apcs/bob.md", "kpcs/", "cast/", "cast/bob.md"},
      {"\u00D1pcs/ana.md", "\u00F1pcs/", "gente/", "gente/ana.md"},
  };
  // The part below the folder keeps its own letter case, and `to` is used as given:
  // "NPCs/Deep/Bob.md" becomes "Cast/Deep/Bob.md".
  for (const Case& c : cases) {
    EXPECT_EQ(MovedUnderFolder(c.path, c.from, c.to), c.want) << c.path;
  }
}

}  // namespace
}  // namespace vq::server
