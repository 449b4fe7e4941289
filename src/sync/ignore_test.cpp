#include "sync/ignore.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

TEST(GlobTest, MatchesPathsSegmentBySegment) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  } cases[] = {
      {"*.md", "a.md", true},
      {"*.md", "x/a.md", false},  // "*" stops at "/"
      {"?", "/", false},
      {"a/?", "a/b", true},
      {"**", "a/b/c", true},
      {"**/c", "c", true},
      {"**/c", "a/b/c", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"a/**/c", "a/c", true},
      {"a/**/c", "a/x/y/c", true},
      {"a**/c", "ab/c", true},  // "**" after a letter is a plain "*"...
      {"?/a**/c", "x/ab/y/c", false},
      {"ab**/c", "abx/y/c", true},  // ...unless it ends the leading plain run, as in git
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[[:digit:]][[:upper:]]", "7Q", true},
      {"[[:digit:]]", "a", false},
      {"[[:bogus:]]", "a", false},  // unknown names match nothing
      {"[abc", "a", false},         // so does an unclosed class
      {"a\\", "a", false},          // and a trailing backslash
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[/]", "/", false},
      {"*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Glob::Compile(c.pattern, Glob::Scope::kPath).Match(c.text), c.want)
        << c.pattern << " ~ " << c.text;
  }
}

TEST(IgnoreRulesTest, DecidesByTheLastMatchingLine) {
  struct Case {
    const char* rules;
    const char* path;
    bool want;
  } cases[] = {
      // Names at any depth, paths from the root.
      {"secret.md", "a/b/secret.md", true},
      {"a/secret.md", "x/a/secret.md", false},
      {"/secret.md", "a/secret.md", false},
      {"/secret.md", "secret.md", true},
      // Folders only.
      {"drafts/", "drafts/", true},
      {"drafts/", "drafts", false},
      {"drafts/", "x/drafts/a.md", true},
      // Negation, and its limit below an excluded folder.
      {"*.md\n!keep.md", "keep.md", false},
      {"*.md\n!keep.md", "other.md", true},
      {"drafts/\n!drafts/keep.md", "drafts/keep.md", true},
      {"drafts/*\n!drafts/keep.md", "drafts/keep.md", false},
      // Comments, escapes, spaces, line endings and a byte-order mark.
      {"#x.md", "#x.md", false},
      {"\\#x.md", "#x.md", true},
      {"\\!x.md", "!x.md", true},
      {"x.md   ", "x.md", true},
      {"x\\ ", "x ", true},
      {"x.md\r\n", "x.md", true},
      {"\xEF\xBB\xBFx.md", "x.md", true},
      {"   ", "a", false},
      {"!", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IgnoreRules::Compile(c.rules).Ignored(c.path), c.want) << c.rules << " ~ " << c.path;
  }
}

TEST(IgnoreRulesTest, LoadsTheProjectsFileOrNothing) {
  testing::TempDir root;
  EXPECT_FALSE(LoadIgnore(root.path()).has_value());
  root.Write(".vqignore", "drafts/\n");
  auto rules = LoadIgnore(root.path());
  ASSERT_TRUE(rules.has_value());
  EXPECT_TRUE(rules->Ignored("drafts/"));
  EXPECT_FALSE(rules->Ignored("scenes/"));
}

}  // namespace
}  // namespace vq::sync
