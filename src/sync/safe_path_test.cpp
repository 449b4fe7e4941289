/*
 * Feeds server paths to the path guard and compares the joined path or the refusal message word
 * for word. Most tests loop over a table of paths through safeJoinWith, naming the rules and the
 * root, so the Windows rules are exercised on whatever machine runs them. Refusals are also
 * checked for wrapping ErrUnrepresentable, since callers set those paths aside and treat the
 * others as hard errors. Expectations that hold only for POSIX paths depend on PosixHost(). The
 * roots are plain text and need not exist.
 */
#include "sync/safe_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

struct RulesCase {
  const char* name;
  // A reference, so the rules must outlive the table.
  const PathRules& rules;
  std::string root;
};

const RulesCase kRuleSets[] = {
    {"host", HostPathRules(), "/proj"},
    {"windows", WindowsPathRules(), R"(C:\proj)"},
};

// One expected message serves both rule sets, so these checks must win over the rules' own segment
// test: under the Windows rules `a/b\..` also holds a forbidden backslash, yet the ".." is what
// must be reported. Backslashes split parts here even on POSIX, where they are ordinary name
// characters.
TEST(SafeJoinTest, RefusesHostilePathsUnderEveryRuleSet) {
  struct Case {
    // A std::string because one path holds a NUL: its row passes the length 6, without which the
    // text would end at "a", a valid path.
    std::string path;
    std::string want;
  } cases[] = {
      {"", "refusing empty path from server"},
      {std::string("a\0b.md", 6), R"(refusing path containing NUL: "a\x00b.md")"},
      {"a//b.md", R"(refusing path with an empty segment: "a//b.md")"},
      {"/etc/passwd", R"(refusing path with an empty segment: "/etc/passwd")"},
      {"npcs/", R"(refusing path with an empty segment: "npcs/")"},
      {"a/../b.md", R"(refusing path with a ".." segment: "a/../b.md")"},
      {"a/./b.md", R"(refusing path with a "." segment: "a/./b.md")"},
      {"..", R"(refusing path with a ".." segment: "..")"},
      {R"(a/b\..)", R"(refusing path with a ".." segment: "a/b\\..")"},
      {R"(..\x.md)", R"(refusing path with a ".." segment: "..\\x.md")"},
      {R"(\a.md)", R"(refusing rooted path: "\\a.md")"},
      {R"(\\host\share\x)", R"(refusing rooted path: "\\\\host\\share\\x")"},
  };
  for (const auto& rules : kRuleSets) {
    for (const auto& c : cases) {
      auto got = safeJoinWith(rules.rules, rules.root, c.path);
      ASSERT_FALSE(got.ok()) << rules.name << " " << c.path;
      EXPECT_EQ(got.error().message(), c.want) << rules.name;
      // A hostile path marked as unrepresentable would be quietly set aside instead of stopping
      // the caller.
      EXPECT_FALSE(got.error().Is(ErrUnrepresentable())) << rules.name << " " << c.path;
    }
  }
}

// The reason quotes the failing segment, not the whole path: "C:/x.md" is split at "/" and "C:" is
// reported for its colon.
TEST(SafeJoinTest, WindowsRulesMarkUnstorableNamesAsUnrepresentable) {
  struct Case {
    std::string path;
    std::string want;
  };
  std::vector<Case> cases = {
      {"notes/aux.md",
       R"(path cannot be stored on this filesystem: "aux.md" is the reserved device name "aux")"},
      {"notes/what?.md", R"(path cannot be stored on this filesystem: "what?.md" contains "?")"},
      {"CON", R"(path cannot be stored on this filesystem: "CON" is the reserved device name "CON")"},
      {"C:/x.md", R"(path cannot be stored on this filesystem: "C:" contains ":")"},
      {R"(a/b\c.md)", R"(path cannot be stored on this filesystem: "b\\c.md" contains "\\")"},
      {"trail./x.md", R"(path cannot be stored on this filesystem: "trail." ends in a dot or space)"},
      {"tab\there.md",
       R"(path cannot be stored on this filesystem: "tab\there.md" contains control character(s) U+0009)"},
  };
  std::string astral;  // U+1F409, two UTF-16 units each
  // 128 characters make 256 units, one over the limit of 255; a count of code points would let the
  // name through.
  for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x90\x89";
  cases.push_back({"a/" + astral, "path cannot be stored on this filesystem: \"" + astral +
                                      "\" is longer than 255 characters"});
  for (const auto& c : cases) {
    auto got = safeJoinWith(WindowsPathRules(), R"(C:\proj)", c.path);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(ErrUnrepresentable())) << c.path;
  }
}

// The POSIX rules join with this machine's paths, so they are exercised where they are the host's.
bool PosixHost() { return filepath::kSeparator == '/'; }

// The same path must succeed on POSIX and be refused elsewhere, which shows that safeJoin picks
// the host's rules.
TEST(SafeJoinTest, HostRulesAreThisMachines) {
  const std::string root = PosixHost() ? "/proj" : R"(C:\proj)";
  auto got = safeJoin(root, "notes/aux.md");
  if (PosixHost()) {
    EXPECT_EQ(got.value_or("error"), "/proj/notes/aux.md");
  } else {
    EXPECT_TRUE(got.error().Is(ErrUnrepresentable())) << got.error().message();
  }
}

TEST(SafeJoinTest, PosixRulesRefuseOnlyOverlongNames) {
  if (!PosixHost()) GTEST_SKIP() << "the POSIX rules are the host's on POSIX only";
  const std::string longest(255, 'x');
  auto ok = safeJoinWith(HostPathRules(), "/proj", "a/" + longest);
  ASSERT_OK(ok);
  EXPECT_EQ(*ok, "/proj/a/" + longest);

  const std::string too_long(256, 'x');
  // The overlong name is a folder in the middle, so a check of the last segment alone would miss
  // it.
  auto got = safeJoinWith(HostPathRules(), "/proj", "a/" + too_long + "/b.md");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(ErrUnrepresentable()));
  EXPECT_EQ(got.error().message(),
            "path cannot be stored on this filesystem: \"" + too_long + "\" is longer than 255 bytes");
}

TEST(SafeJoinTest, AcceptsPathsInsideRoot) {
  struct Case {
    const PathRules& rules;
    std::string root;
    std::string path;
    std::string want;
  } cases[] = {
      {HostPathRules(), "/proj", "npcs/goblin.md", "/proj/npcs/goblin.md"},
      {HostPathRules(), "/proj/", "a/..b.md", "/proj/a/..b.md"},  // ".." only as a whole part
      {HostPathRules(), "/proj", "notes/aux.md", "/proj/notes/aux.md"},
      {HostPathRules(), "/proj", "what?.md", "/proj/what?.md"},
      {HostPathRules(), "/proj", R"(odd\name.md)", R"(/proj/odd\name.md)"},
      {WindowsPathRules(), R"(C:\proj)", "npcs/goblin.md", R"(C:\proj\npcs\goblin.md)"},
      {WindowsPathRules(), R"(C:\proj)", "a/..b.md", R"(C:\proj\a\..b.md)"},
      {WindowsPathRules(), R"(\\host\share\proj)", "Caf\xC3\xA9/console.md",
       "\\\\host\\share\\proj\\Caf\xC3\xA9\\console.md"},
  };
  for (const auto& c : cases) {
    // Compares addresses, so HostPathRules() has to return the same object on every call.
    if (&c.rules == &HostPathRules() && !PosixHost()) continue;  // the cases are POSIX paths
    auto got = safeJoinWith(c.rules, c.root, c.path);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.want) << c.path;
  }
}

// Each accented letter is one UTF-16 unit but two bytes: 255 units just fit on Windows, while 510
// bytes exceed the POSIX limit.
TEST(SafeJoinTest, NameLengthLimitsDifferByFileSystem) {
  std::string accents;  // 255 characters, 510 bytes
  for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";
  auto windows = safeJoinWith(WindowsPathRules(), R"(C:\proj)", accents);
  ASSERT_OK(windows);
  EXPECT_EQ(*windows, R"(C:\proj\)" + accents);
  if (!PosixHost()) return;
  auto posix = safeJoinWith(HostPathRules(), "/proj", accents);
  ASSERT_FALSE(posix.ok());
  EXPECT_TRUE(posix.error().Is(ErrUnrepresentable()));
}

TEST(SafeJoinTest, LocalPathCheckBacksUpTheSegmentTest) {
  // With the segment test out of the way, what is left for Windows is caught as outside.
  PathRules lax = WindowsPathRules();
  // Reports no reason for any segment, so only is_local can still refuse. The change is made to a
  // copy, leaving the shared Windows rules intact.
  lax.unrepresentable_segment = [](std::string_view) { return std::string(); };
  for (std::string path : {"C:/x.md", "notes/aux.md", "a/b:stream"}) {
    auto got = safeJoinWith(lax, R"(C:\proj)", path);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error().message(), "refusing path outside project root: \"" + path + "\"");
    EXPECT_FALSE(got.error().Is(ErrUnrepresentable()));
  }
}

TEST(SafeJoinDirTest, RemovesOneTrailingSlash) {
  auto got = safeJoinDir("/proj", "npcs/");
  ASSERT_OK(got);
  // Built with the host's own join, so the expectation holds for either separator.
  EXPECT_EQ(*got, HostPathRules().join("/proj", "npcs"));
  auto nested = safeJoinDir("/proj", "campaign/session 1/");
  ASSERT_OK(nested);
  EXPECT_EQ(*nested,
            HostPathRules().join("/proj", std::string("campaign") + HostPathRules().separator + "session 1"));

  // Only one slash goes: "npcs//" becomes "npcs/", whose last segment is empty, and the message
  // quotes that shortened path.
  auto doubled = safeJoinDir("/proj", "npcs//");
  ASSERT_FALSE(doubled.ok());
  EXPECT_EQ(doubled.error().message(), R"(refusing path with an empty segment: "npcs/")");
  // Removing the slash leaves an empty path, which must not resolve to the root itself.
  EXPECT_FALSE(safeJoinDir("/proj", "/").ok());
}

}  // namespace
}  // namespace vq::sync
