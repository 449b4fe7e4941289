/*
 * Checks the path functions against tables of input and expected result. No case creates a file,
 * so the expected values follow from the text of the paths alone. Pair rows serve the functions
 * that map one string to another; the IsLocal and Rel tests declare rows of their own for a bool
 * and an optional result.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <optional>

namespace vq::filepath {
namespace {

struct Pair {
  std::string in;
  std::string want;
};

TEST(PosixPathTest, Clean) {
  // In "a/b/../../.." two ".." cancel b and a, and the third has nothing left to cancel, so it
  // stays. At the root a surplus ".." is dropped instead, as in "/../a".
  const Pair cases[] = {
      {"", "."},
      {"abc", "abc"},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"a/../b", "b"},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/b/..", "/a"},
      {"//a///b", "/a/b"},
      {"./", "."},
      {"a/..", "."},
      {"a\\..\\b", "a\\..\\b"},  // a backslash is an ordinary byte here
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(PosixPathTest, JoinDirBase) {
  EXPECT_EQ(Join("a", "b"), "a/b");
  EXPECT_EQ(Join("/root/", "../x"), "/x");
  // An empty element adds no separator, as "/b" would be a different, rooted path.
  EXPECT_EQ(Join("", "b"), "b");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join({"a", "", "b/", "c"}), "a/b/c");

  const Pair dirs[] = {{"a/b", "a"}, {"a/b/", "a/b"}, {"b", "."}, {"/", "/"}, {"/a", "/"}, {"", "."}};
  for (const auto& c : dirs) EXPECT_EQ(Dir(c.in), c.want) << c.in;
  const Pair bases[] = {{"a/b", "b"}, {"a/b//", "b"}, {"/", "/"}, {"", "."}, {"x.md", "x.md"}};
  for (const auto& c : bases) EXPECT_EQ(Base(c.in), c.want) << c.in;
  // The extension runs from the last dot of the last element, so the dot in "a.b/c" does not
  // count.
  const Pair exts[] = {{"a/b.md", ".md"}, {"a.b/c", ""}, {"archive.tar.gz", ".gz"}, {".hidden", ".hidden"}};
  for (const auto& c : exts) EXPECT_EQ(Ext(c.in), c.want) << c.in;
}

TEST(PosixPathTest, IsLocal) {
  // "a/../b" stays inside the starting folder, while "a/../.." climbs above it.
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {"a", true},        {"a/b", true}, {"a/../b", true},     {".", true},   {"a..b", true},
      {"C:", true},       {"nul", true}, {"", false},          {"..", false}, {"../a", false},
      {"a/../..", false}, {"/a", false}, {"a/../../b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocal(c.path), c.want) << c.path;
}

TEST(PosixPathTest, Rel) {
  // From "a/b/c" to "a/c/d" only "a" is shared: b and c each cost a "..", then "c/d" follows. From
  // ".." to "a" the text does not name the folder to come back down into, so there is no answer.
  struct Case {
    std::string base, target;
    std::optional<std::string> want;  // nothing: no relative path exists
  } cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/c/d", "../../c/d"},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {"/", "/a", "a"},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"", "a", "a"},
      {"A", "a", "../a"},  // names differing in case are different names here
      {"..", ".", std::nullopt},
      {"..", "a", std::nullopt},
      {"../..", "..", std::nullopt},
      {"a", "/a", std::nullopt},
      {"/a", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = Rel(c.base, c.target);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.base << " -> " << c.target << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want) << c.base << " -> " << c.target;
    } else {
      ASSERT_FALSE(got.ok()) << c.base << " -> " << c.target << " gave " << *got;
      EXPECT_EQ(got.error().message(), "Rel: can't make " + c.target + " relative to " + c.base);
    }
  }
}

}  // namespace
}  // namespace vq::filepath
