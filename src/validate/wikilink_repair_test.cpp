/*
 * Checks the text-level repair against a fixed list of paths, without a project on disk. The first
 * test compares exact output, the second parses the output again and follows each destination back
 * to its file, and the third covers line numbers, code fences and line endings. All of them share
 * the index from Project and run on strings.
 */
#include "validate/wikilink_repair.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "validate/document.h"
#include "validate/link_path.h"

namespace vq::validate {
namespace {

// Built on the first call and shared by the tests. Its names cover what makes a destination hard
// to write: spaces, "&", an accent, paired and unpaired parentheses, and one name held by two
// files.
const FileIndex& Project() {
  static const FileIndex idx = FileIndexFromPaths({
      "npcs/goblin.md",
      "monsters/goblin.md",
      "npcs/boss.md",
      "maps/old mill.png",
      "lore/Tavern & Inn.md",
      "lore/Sigil (old.md",
      "lore/Sigil (new).md",
      "lore/Café.md",
  });
  return idx;
}

// Takes `content` by value because the repair replaces it in place; text with nothing to repair
// comes back unchanged.
std::string Fixed(std::string_view sourceRel, std::string content) {
  std::vector<RefChange> changes;
  fixWikilinks(filepath::FromSlash(sourceRel), content, Project(), changes);
  return content;
}

TEST(WikilinkRepairTest, ReplacesResolvableWikilinks) {
  // `source` is the document the line stands in; it decides both which goblin.md is nearest and
  // how the relative path starts.
  struct Case {
    std::string source, line, want;
  } cases[] = {
      {"npcs/boss.md", "Ask [[Goblin]].", "Ask [Goblin](goblin.md)."},
      // Equally near: the earlier in walk order.
      {"scenes/cave.md", "[[Goblin]]", "[Goblin](../monsters/goblin.md)"},
      {"scenes/a.md", "![[Old Mill.png]]", "![old mill](../maps/old%20mill.png)"},
      {"scenes/a.md", "[[Goblin Boss]] and [[boss|the Boss]]",
       "[[Goblin Boss]] and [the Boss](../npcs/boss.md)"},
      {"index.md", "[[ Tavern & Inn |the inn]]", "[the inn](lore/Tavern%20%26%20Inn.md)"},
      {"index.md", "[[café]]", "[café](lore/Caf%C3%A9.md)"},
      // The anchor is encoded as the path is, so the link parses.
      {"npcs/boss.md", "[[Goblin#Big Fight]]", "[Goblin](goblin.md#Big%20Fight)"},
      {"npcs/boss.md", "[[Goblin# Tactics #2 |go]]", "[go](goblin.md#Tactics%20%232)"},
      {"npcs/boss.md", "[[Goblin#]]", "[Goblin](goblin.md)"},
      // Balanced parentheses may stay; an unbalanced one is encoded.
      {"index.md", "[[Sigil (new)]]", "[Sigil (new)](lore/Sigil%20(new).md)"},
      {"index.md", "[[Sigil (old]]", "[Sigil (old](lore/Sigil%20%28old.md)"},
      {"index.md", "[[Goblin#a)b|x]]", "[x](monsters/goblin.md#a%29b)"},
      // Link text ending in a backslash would escape the closing bracket.
      {"index.md", "[[goblin|back\\]]", "[back\\\\](monsters/goblin.md)"},
  };
  // Each case runs as a document of one line, and a failure prints that line to name the case.
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.source, c.line + "\n"), c.want + "\n") << c.line;
}

// Every repaired link must read back, through the document model, as a link or image whose
// destination leads to the file chosen.
TEST(WikilinkRepairTest, RepairedLinksParseAndResolve) {
  // `target` is the root-relative path, with slashes, that the link must lead to.
  struct Case {
    std::string source, wikilink, target;
  } cases[] = {
      {"npcs/boss.md", "[[Goblin#Big Fight]]", "npcs/goblin.md"},
      {"scenes/deep/a.md", "[[Tavern & Inn#The (Back) Room]]", "lore/Tavern & Inn.md"},
      {"scenes/a.md", "[[Sigil (old#x]]", "lore/Sigil (old.md"},
      {"scenes/a.md", "[[Sigil (new)|a ( b]]", "lore/Sigil (new).md"},
      {"scenes/a.md", "![[Old Mill.png]]", "maps/old mill.png"},
      {"scenes/a.md", "[[café#Épée <b>]]", "lore/Café.md"},
      {"scenes/a.md", "[[goblin|end\\]]", "monsters/goblin.md"},
  };
  for (const Case& c : cases) {
    // Words on both sides make the link part of a sentence.
    std::string text = Fixed(c.source, "See " + c.wikilink + " now.\n");
    Document doc = Parse(text);
    // An assertion, so the test stops here if the wikilink was not replaced.
    ASSERT_TRUE(doc.Wikilinks.empty()) << text;
    // Exactly one link or image must come out, which fails if a parenthesis, "<b>" or a final
    // backslash breaks the syntax. It also guarantees that the element read next exists.
    ASSERT_EQ(doc.Links.size() + doc.Images.size(), 1u) << text;
    std::string dest = doc.Links.empty() ? doc.Images[0].Dest : doc.Links[0].Dest;
    // Only the part before "#" is a path. Without an anchor, find returns npos and substr keeps
    // the whole destination.
    std::optional<std::string> path = decodeLinkPath(dest.substr(0, dest.find('#')));
    ASSERT_TRUE(path.has_value()) << dest;
    // Joining to the document's folder reverses the repair: scenes/deep with ../../lore/Tavern &
    // Inn.md gives lore/Tavern & Inn.md.
    EXPECT_EQ(filepath::ToSlash(filepath::Join(filepath::Dir(filepath::FromSlash(c.source)), *path)),
              c.target)
        << text;
  }
}

TEST(WikilinkRepairTest, OneChangePerLineAndFencesUntouched) {
  std::string content =
      "# Cave\n"
      "[[Goblin]] meets [[Boss]] and [[Nobody]]\n"
      "```\n"
      "[[Goblin]]\n"
      "```\n"
      "[[Nobody]]\r\n"
      "![[old mill.png]]\r\n"
      "no newline at the end [[boss]]";
  std::vector<RefChange> changes;
  ASSERT_TRUE(fixWikilinks("scenes/cave.md", content, Project(), changes));
  EXPECT_EQ(content,
            "# Cave\n"
            "[Goblin](../monsters/goblin.md) meets [Boss](../npcs/boss.md) and [[Nobody]]\n"
            "```\n"
            "[[Goblin]]\n"
            "```\n"
            "[[Nobody]]\r\n"
            "![old mill](../maps/old%20mill.png)\r\n"
            "no newline at the end [boss](../npcs/boss.md)");
  std::vector<int> lines;
  for (const RefChange& c : changes) lines.push_back(c.Line);
  EXPECT_EQ(lines, (std::vector<int>{2, 7, 8}));

  // The fence is never closed, so it runs to the end of the text and covers [[Goblin]].
  std::string untouched = "[[Nobody]]\n```\n[[Goblin]]\n";
  // fixWikilinks appends to the list, so the earlier entries must go before it can be checked for
  // emptiness.
  changes.clear();
  EXPECT_FALSE(fixWikilinks("a.md", untouched, Project(), changes));
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace vq::validate
