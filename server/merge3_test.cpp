/*
 * Checks Merge3 on a table of small texts and on a long document, and MatchLines by itself. The
 * merged text and the clash flag are checked separately, because a clashing merge still returns a
 * full text.
 */
#include "server/merge3.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::server {
namespace {

struct MergeCase {
  const char* name;
  const char* base;
  const char* theirs;  // the server's copy
  const char* ours;    // the upload
  const char* want;
  bool clashed;
};

// A hunk is decided as a whole, which the adjacent edits show: theirs changes a, ours changes b,
// and c is the first line both kept. The hunk is then "A b" against "a B", so ours wins and the A
// is lost. In the title case the unchanged x separates the hunks, so TITLE survives the later
// clash.
TEST(Merge3Test, Table) {
  const MergeCase cases[] = {
      {"identical", "a\nb\n", "a\nb\n", "a\nb\n", "a\nb\n", false},
      {"only ours changed", "a\nb\nc\n", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", false},
      {"only theirs changed", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n", "a\nB\nc\n", false},
      {"separate edits both kept", "1\n2\n3\n4\n5\n", "1\nTWO\n3\n4\n5\n", "1\n2\n3\n4\nFIVE\n",
       "1\nTWO\n3\n4\nFIVE\n", false},
      {"same edit on both sides taken once", "a\nb\nc\n", "a\nX\nc\n", "a\nX\nc\n", "a\nX\nc\n", false},
      {"insertions at different places", "a\nb\n", "top\na\nb\n", "a\nb\nend\n", "top\na\nb\nend\n", false},
      {"theirs deletes, ours edits elsewhere", "a\nb\nc\nd\n", "a\nc\nd\n", "a\nb\nc\nD\n", "a\nc\nD\n", false},
      {"clash takes ours and keeps theirs elsewhere", "title\nx\nline\nend\n", "TITLE\nx\nserver line\nend\n",
       "title\nx\nmy line\nend\n", "TITLE\nx\nmy line\nend\n", true},
      {"adjacent edits form one clashing hunk", "a\nb\nc\n", "A\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", true},
      {"both insert at the same place", "a\nb\n", "a\ntheirs\nb\n", "a\nours\nb\n", "a\nours\nb\n", true},
      {"ours deletes what theirs edited", "a\nb\nc\n", "a\nB\nc\n", "a\nc\n", "a\nc\n", true},
      {"empty base, different texts", "", "server\n", "mine\n", "mine\n", true},
      {"empty base, one side empty", "", "", "mine\n", "mine\n", false},
      {"missing final line feed", "a\nb\nc\nd", "a\nB\nc\nd", "a\nb\nc\nD", "a\nB\nc\nD", false},
      {"everything removed by theirs", "a\nb\n", "", "a\nb\n", "", false},
  };
  // The case name is printed with a failure, as all cases share one test.
  for (const MergeCase& c : cases) {
    MergeResult got = Merge3(c.base, c.theirs, c.ours);
    EXPECT_EQ(got.text, c.want) << c.name;
    EXPECT_EQ(got.clashed, c.clashed) << c.name;
  }
}

TEST(Merge3Test, LargeDocumentWithScatteredEdits) {
  std::string base, theirs, ours, want;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    base += line;
    std::string t = i % 100 == 10 ? "server " + line : line;
    std::string o = i % 100 == 60 ? "upload " + line : line;
    theirs += t;
    ours += o;
    // Where neither side edited, o is the plain base line, so two branches are enough.
    want += i % 100 == 10 ? t : o;
  }
  MergeResult got = Merge3(base, theirs, ours);
  EXPECT_FALSE(got.clashed);
  EXPECT_EQ(got.text, want);
}

// The first and last lines differ, so nothing is trimmed and the whole input goes through
// MyersMatches. Line a is dropped, b pairs 1 with 0, and the inserted x shifts c to (2, 2) and d
// to (3, 3).
TEST(Merge3Test, MatchLinesFindsLongestCommonSubsequence) {
  auto a = SplitLines("a\nb\nc\nd\n");
  auto b = SplitLines("b\nx\nc\nd\ny\n");
  std::vector<std::pair<int, int>> want = {{1, 0}, {2, 2}, {3, 3}};
  EXPECT_EQ(MatchLines(a, b), want);
  EXPECT_TRUE(MatchLines(a, SplitLines("")).empty());
}

}  // namespace
}  // namespace vq::server
