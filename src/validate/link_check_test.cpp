/*
 * Checks link findings against real files in a temporary project. The fixture's Check writes a
 * document, indexes the project, parses the text and runs CheckLinks, so a test first writes the
 * files its links should find. The tests cover path resolution, the order of findings, wikilink
 * lookup, a run without an index and the reuse of lookups across documents. hasURLScheme is tested
 * on its own at the end.
 */
#include "validate/link_check.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::validate {
namespace {

// Clears the process-wide sourcebook after each test, so no test sees another's names.
class LinkCheckTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSourcebookNames({}); }

  std::vector<Diagnostic> Check(const std::string& rel, std::string_view source) {
    project_.Write(rel, source);
    // Built after the write and anew on each call, so the index holds the files the test has
    // created so far, the document included.
    FileIndex idx = BuildFileIndex(project_.path());
    return CheckLinks(filepath::FromSlash(rel), project_.path(), &idx, Parse(source));
  }

  testing::TempDir project_;
};

// The file name is fixed, so this fits only checks of "scenes/cave.md".
Diagnostic Missing(int line, const std::string& dest) {
  return {filepath::FromSlash("scenes/cave.md"), line, SeverityError,
          "Link target not found: " + dest,      "",   false};
}

// From "scenes/", "../maps/Old%20Mill.png" leads to "maps/Old Mill.png" once decoded, and
// "notes/clue.md#the-key" to "scenes/notes/clue.md" once the fragment is cut. The reported
// destination keeps its fragment, as the "#top" case shows.
TEST_F(LinkCheckTest, LinksAndImagesResolveAgainstTheDocumentsFolder) {
  project_.Write("maps/Old Mill.png", "png");
  project_.Write("scenes/notes/clue.md", "x");
  project_.Write("scenes/a (b).md", "x");
  struct Case {
    std::string line;
    std::vector<Diagnostic> want;
  } cases[] = {
      {"[Map](../maps/Old%20Mill.png)", {}},
      {"![Map](<../maps/Old Mill.png>)", {}},
      {"[Clue](notes/clue.md#the-key)", {}},
      {"[B](a%20(b).md)", {}},
      {"[Map](maps/missing.png#top)", {Missing(1, "maps/missing.png#top")}},
      {"![Gone](../maps/gone.png)", {Missing(1, "../maps/gone.png")}},
      {"[bad escape](100%.md)", {Missing(1, "100%.md")}},  // used undecoded
      // Not files of the project, never findings.
      {"[Site](https://example.com/missing.md)", {}},
      {"[Site](http://example.com)", {}},
      {"[top](#secrets)", {}},
      {"[x]()", {}},
      {"<mailto:gm@example.com>", {}},
      {"<gm@example.com>", {}},
      {"[call](tel:+15551234)", {}},
      {"<ftp://files.example.com/map.png>", {}},
  };
  // Each round overwrites the same document, so the cases do not pile up files.
  for (const Case& c : cases) EXPECT_EQ(Check("scenes/cave.md", c.line), c.want) << c.line;
  // A one-letter "scheme" is a drive letter, not a URL, so the path is checked (here, where it
  // cannot be a drive, as a folder named "C:").
  if (filepath::kSeparator == '/') {
    EXPECT_EQ(Check("scenes/cave.md", "[Drive](C:/maps/none.png)"),
              std::vector{Missing(1, "C:/maps/none.png")});
  }
}

TEST_F(LinkCheckTest, FindingsKeepLinksThenImagesThenWikilinks) {
  // Two files with one name in different folders make [[Goblin]] ambiguous.
  project_.Write("npcs/goblin.md", "x");
  project_.Write("monsters/goblin.md", "x");
  std::vector<Diagnostic> got = Check("scenes/cave.md",
                                      "![Gone](gone.png) [[Nobody]]\n"
                                      "[Lost](lost.md)\n"
                                      "```\n[[Hidden]] [x](hidden.md)\n```\n"
                                      "[[Goblin|the goblin]]\n");
  std::vector<Diagnostic> want = {
      Missing(2, "lost.md"),
      Missing(1, "gone.png"),
      {filepath::FromSlash("scenes/cave.md"), 1, SeverityError, "Wikilink target not found: [[Nobody]]", "",
       false},
      {filepath::FromSlash("scenes/cave.md"), 6, SeverityWarning,
       "Ambiguous wikilink [[Goblin|the goblin]] matches 2 files",
       "Matching files: " + filepath::FromSlash("monsters/goblin.md") + ", " +
           filepath::FromSlash("npcs/goblin.md") + ". --fix resolves to the closest match.",
       true},
  };
  // The fenced wikilink is not a wikilink; the fenced Markdown link is cmark's code, not a link.
  EXPECT_EQ(got, want);
}

// An extension in the link is kept: [[Fireball.pdf]] is looked up as "fireball.pdf" and misses the
// entry "fireball.md". A path counts in the sourcebook, where the whole string is compared.
TEST_F(LinkCheckTest, WikilinksResolveByNameOrInTheSourcebook) {
  project_.Write("npcs/Bree.md", "x");
  project_.Write("art/Map.PNG", "x");
  struct Case {
    std::vector<std::string> sourcebook;
    std::string line;
    bool found;
  } cases[] = {
      {{}, "[[bree]]", true},
      {{}, "[[Bree#Voice|her]]", true},
      {{}, "![[map.png]]", true},
      {{}, "[[npcs/Bree]]", false},  // the index holds names, not paths
      {{}, "[[Fireball]]", false},
      {{"Fireball.md"}, "[[Fireball]]", true},
      {{"fireball.md"}, "[[ FIREBALL ]]", true},
      {{"fireball.md"}, "[[Fireball.pdf]]", false},
      {{"spells/fireball.md"}, "[[Spells/Fireball]]", true},
  };
  for (const Case& c : cases) {
    // Replaces the whole set, so names from the previous case are gone, also when this case has
    // none.
    SetSourcebookNames(c.sourcebook);
    std::vector<Diagnostic> got = Check("scenes/cave.md", c.line);
    EXPECT_EQ(got.empty(), c.found) << c.line << (got.empty() ? "" : "\n" + got[0].String());
  }
}

// A null index skips the wikilinks alone; the broken Markdown link beside [[Nobody]] is still
// reported.
TEST_F(LinkCheckTest, WithoutAnIndexWikilinksAreNotChecked) {
  const std::string source = "[[Nobody]] [x](gone.md)\n";
  project_.Write("a.md", source);
  std::vector<Diagnostic> got = CheckLinks("a.md", project_.path(), nullptr, Parse(source));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Message, "Link target not found: gone.md");
}

// Both documents lie in "scenes/", so their destinations join to the same two paths. Six checks
// then cost two Stat calls, one for the map and one for "gone.md", and the remembered miss is
// still reported for the second document.
TEST_F(LinkCheckTest, ARunLooksUpEachTargetOnce) {
  project_.Write("maps/map.png", "png");
  testing::FaultFs fs;
  // Shared by both CheckLinks calls; one object per call would look the targets up again.
  LinkTargets targets;
  const std::string source = "![m](../maps/map.png) [g](gone.md) ![again](../maps/map.png)\n";
  // These documents are never written to disk: CheckLinks gets the parsed text and uses the name
  // only for the folder and the findings.
  for (const char* rel : {"scenes/a.md", "scenes/b.md"}) {
    std::vector<Diagnostic> got =
        CheckLinks(filepath::FromSlash(rel), project_.path(), nullptr, Parse(source), fs, &targets);
    ASSERT_EQ(got.size(), 1u) << rel;
    EXPECT_EQ(got[0].Message, "Link target not found: gone.md");
  }
  EXPECT_EQ(fs.CallCount(testing::FsOp::kStat), 2);
}

// The false cases fail at different steps: "c:x" has too short a scheme, "1ab:x" starts with a
// digit, "a b:c" and "dir/a:b.md" have a character before the colon that no scheme may contain,
// and "notes.md" has no colon.
TEST(HasURLSchemeTest, SchemesAndPaths) {
  struct Case {
    std::string dest;
    bool want;
  } cases[] = {
      {"https://x", true}, {"mailto:a@b", true}, {"svn+ssh://h", true}, {"x-app:open", true},
      {"C:/x.md", false},  {"c:x", false},       {"notes.md", false},   {"1ab:x", false},
      {"a b:c", false},    {"#anchor:x", false}, {":x", false},         {"dir/a:b.md", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasURLScheme(c.dest), c.want) << c.dest;
}

}  // namespace
}  // namespace vq::validate
