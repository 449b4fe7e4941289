/*
 * Tests reference rewriting from the small text helpers up to whole project folders on disk. The
 * folder tests write a set of files, run a rewrite and compare the returned change records with a
 * list. Apply then turns that same list into the file contents expected afterwards, so records and
 * written text are checked against each other. The moves themselves are never carried out, so
 * documents are always read back at their old paths. Further tests inject file errors, use enough
 * documents for several threads, and rewrite texts that have no folder behind them.
 */
#include "validate/reference_rewrite.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::validate {
namespace {

using Files = std::map<std::string, std::string>;  // root-relative path -> content

void WriteAll(const testing::TempDir& dir, const Files& files) {
  for (const auto& [rel, content] : files) dir.Write(rel, content);
}

// The files as they must read after `changes`: each changed line replaced.
Files Apply(Files files, const std::vector<RefChange>& changes) {
  for (const RefChange& c : changes) {
    // at() throws if a record names a file outside the set, which fails the test.
    std::string& text = files.at(c.File);
    std::size_t start = 0;
    for (int i = 1; i < c.Line; ++i) start = text.find('\n', start) + 1;
    // The last line may lack a newline; npos is then cut to the text size. Only "\n" ends a line,
    // so a "\r" belongs to it, as in the expected records.
    std::size_t end = std::min(text.find('\n', start), text.size());
    EXPECT_EQ(text.substr(start, end - start), c.Before) << c.File << ":" << c.Line;
    // Replaces within one line, so the line numbers of later records stay valid.
    text.replace(start, end - start, c.After);
  }
  return files;
}

// Looks only at the files in `want`; an extra file in the folder would go unnoticed.
void ExpectFiles(const testing::TempDir& dir, const Files& want) {
  for (const auto& [rel, content] : want) EXPECT_EQ(dir.Read(rel), content) << rel;
}

TEST(ReferenceRewriteTest, Helpers) {
  EXPECT_EQ(splitAnchor("a.md#x#y"), std::make_pair(std::string_view("a.md"), std::string_view("x#y")));
  EXPECT_EQ(splitAnchor("a.md"), std::make_pair(std::string_view("a.md"), std::string_view()));
  // The empty path is what makes relinkDestination leave a link to an anchor alone.
  EXPECT_EQ(splitAnchor("#top"), std::make_pair(std::string_view(), std::string_view("top")));

  // "v1.2/boss" is a path because of its slash, and the dot in its folder must not shorten "boss".
  // In "a.b\Goblin" the dot is in the folder part and there is no "/", so it counts as a bare
  // name.
  struct Case {
    std::string p;
    bool pathRef;
    std::string baseNoExt;
  } cases[] = {
      {"goblin.md", true, "goblin"},    {"npcs/goblin", true, "goblin"}, {"map.png", true, "map"},
      {"Goblin", false, "Goblin"},      {"v1.2/boss", true, "boss"},     {"a\\b.md", true, "b"},
      {"a.b\\Goblin", false, "Goblin"}, {"x.tar.gz", true, "x.tar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPathRef(c.p), c.pathRef) << c.p;
    EXPECT_EQ(baseNoExt(c.p), c.baseNoExt) << c.p;
  }
  EXPECT_TRUE(isExternalRef("https://x/a.md"));
  EXPECT_TRUE(isExternalRef("mailto:dm@example.com"));
  // Starting like a scheme is not enough; the whole prefix has to match.
  EXPECT_FALSE(isExternalRef("ftp.md"));
}

struct ProjectCase {
  std::string name;
  Files files;
  // Only described to the rewriter; the files stay where they are.
  std::vector<Move> moves;
  // In walk order. It also yields the expected file contents, through Apply.
  std::vector<RefChange> want;
  std::vector<std::string> warnings;
};

// Each case runs as a dry run first (same result, nothing written), then for real (every changed
// document written back with exactly its changed lines replaced).
TEST(ReferenceRewriteTest, RewriteProject) {
  // Holds no reference, so the renamed document adds no change of its own.
  const std::string kTanner = "# Tanner\n";
  // The folder stays and the name changes, so references by path and by name are both affected.
  const std::vector<Move> kRenameTanner = {{"npcs/tanner.md", "npcs/old-tanner.md"}};
  // In the first case ![[Tanner]] stays because an embed is not looked up as "tanner.md", while
  // [[Tanner]] is. In the second the file name is kept, so no name entry exists and only the path
  // link changes. In the fence case the indented "```md" is never closed, so the [[tanner]] after
  // it counts as code; "./tanner.md" loses its "./" because the new path is computed afresh.
  const ProjectCase cases[] = {
      {"a rename rewrites wikilinks, relative links and bare names, keeping anchors and display texts",
       {{"npcs/tanner.md", kTanner},
        {"npcs/guild.md", "# Guild\n[[Tanner]] and [[tanner#Secrets|the tanner]]\n[Tanner](tanner.md)\n"},
        {"scenes/market.md", "[Tanner](../npcs/tanner.md#voice)\r\n[Ask](Tanner) ![[Tanner]]\n"}},
       kRenameTanner,
       {{"npcs/guild.md", 2, "[[Tanner]] and [[tanner#Secrets|the tanner]]",
         "[[old-tanner]] and [[old-tanner#Secrets|the tanner]]"},
        {"npcs/guild.md", 3, "[Tanner](tanner.md)", "[Tanner](old-tanner.md)"},
        {"scenes/market.md", 1, "[Tanner](../npcs/tanner.md#voice)\r",
         "[Tanner](../npcs/old-tanner.md#voice)\r"},
        {"scenes/market.md", 2, "[Ask](Tanner) ![[Tanner]]", "[Ask](old-tanner) ![[Tanner]]"}},
       {}},
      {"a move under the same name rewrites image links but no embeds",
       {{"portraits/tanner.png", "png"},
        {"npcs/tanner.md", "![Tanner](../portraits/tanner.png#center)\n![[tanner.png]]\n"}},
       {{"portraits/tanner.png", "archive/tanner.png"}},
       {{"npcs/tanner.md", 1, "![Tanner](../portraits/tanner.png#center)",
         "![Tanner](../archive/tanner.png#center)"}},
       {}},
      {"a renamed picture renames its embeds with their extension",
       {{"maps/map.png", "png"}, {"index.md", "![[Map.png|the city]] [[map]]\n"}},
       {{"maps/map.png", "maps/city.png"}},
       {{"index.md", 1, "![[Map.png|the city]] [[map]]", "![[city.png|the city]] [[map]]"}},
       {}},
      {"a plain wikilink to a renamed picture keeps the extension it needs",
       {{"art/tanner.png", "png"}, {"npcs/tanner.md", "[[tanner.png]] [[Tanner.PNG|face]] [[tanner]]\n"}},
       {{"art/tanner.png", "art/old-tanner.png"}},
       {{"npcs/tanner.md", 1, "[[tanner.png]] [[Tanner.PNG|face]] [[tanner]]",
         "[[old-tanner.png]] [[old-tanner.png|face]] [[tanner]]"}},
       {}},
      {"a picture given another extension takes its wikilinks and embeds along",
       {{"art/tanner.png", "png"}, {"npcs/tanner.md", "[[tanner.png]] ![[Tanner.png|face]]\n"}},
       {{"art/tanner.png", "art/tanner.jpg"}},
       {{"npcs/tanner.md", 1, "[[tanner.png]] ![[Tanner.png|face]]", "[[tanner.jpg]] ![[tanner.jpg|face]]"}},
       {}},
      {"wikilinks with a folder, external links and anchors alone stay",
       {{"npcs/tanner.md", "[Me](#top)\n"},
        {"index.md", "[[npcs/tanner]] [web](https://example.com/npcs/tanner.md) [top](#tanner)\n"}},
       kRenameTanner,
       {},
       {}},
      {"code fences are never rewritten; two links on a line make one change",
       {{"npcs/tanner.md", kTanner},
        {"npcs/notes.md",
         "```\n[T](tanner.md)\n```\n[a](tanner.md) and [b](./tanner.md)\n  ```md\n[[tanner]]\n"}},
       kRenameTanner,
       {{"npcs/notes.md", 4, "[a](tanner.md) and [b](./tanner.md)",
         "[a](old-tanner.md) and [b](old-tanner.md)"}},
       {}},
      {"an escaped space is found and written escaped again",
       {{"npcs/old mill.md", "x"}, {"scenes/mill.md", "[Mill](../npcs/old%20mill.md)\n"}},
       {{"npcs/old mill.md", "places/the old mill.md"}},
       {{"scenes/mill.md", 1, "[Mill](../npcs/old%20mill.md)", "[Mill](../places/the%20old%20mill.md)"}},
       {}},
      {"a name shared by two files: the nearer one decides, with a warning when it is not the moved one",
       {{"npcs/tanner.md", kTanner},
        {"villains/tanner.md", "# The other tanner\n"},
        {"villains/lair.md", "[[Tanner]]\n"},
        {"npcs/guild.md", "[[Tanner]]\n"}},
       kRenameTanner,
       {{"npcs/guild.md", 1, "[[Tanner]]", "[[old-tanner]]"}},
       {"ambiguous reference \"tanner.md\" in villains/lair.md resolves to villains/tanner.md, not "
        "npcs/tanner.md "
        "— left unchanged"}},
      {"two moves renaming files of one name leave wikilinks alone but still rewrite paths",
       {{"a/x.md", "x"}, {"b/x.md", "x"}, {"index.md", "[[x]] [A](a/x.md) [B](b/x.md)\n"}},
       {{"a/x.md", "a/y.md"}, {"b/x.md", "b/z.md"}},
       {{"index.md", 1, "[[x]] [A](a/x.md) [B](b/x.md)", "[[x]] [A](a/y.md) [B](b/z.md)"}},
       {}},
      {"documents in folders whose names begin with a dot are not rewritten",
       {{"npcs/tanner.md", kTanner}, {".vq/notes.md", "[T](../npcs/tanner.md)\n"}},
       kRenameTanner,
       {},
       {}},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no file of one case can take part in resolving names in
    // another.
    testing::TempDir dir;
    WriteAll(dir, c.files);

    RewriteResult dry;
    // The dry run has to come first: the real run changes the files, after which the old
    // references would no longer be found.
    ASSERT_OK(RewriteProject(dir.path(), c.moves, WriteMode::kDryRun, &dry));
    EXPECT_EQ(dry.Changes, c.want);
    EXPECT_EQ(dry.Warnings, c.warnings);
    ExpectFiles(dir, c.files);

    RewriteResult wet;
    ASSERT_OK(RewriteProject(dir.path(), c.moves, WriteMode::kWrite, &wet));
    EXPECT_EQ(wet.Changes, c.want);
    EXPECT_EQ(wet.Warnings, c.warnings);
    // Files without a change record are compared too and must have kept their text.
    ExpectFiles(dir, Apply(c.files, c.want));
  }
}

TEST(ReferenceRewriteTest, RewriteProjectSkipsUnreadableDocumentsAndStopsAtAFailedWrite) {
  testing::TempDir dir;
  // The leading "0" puts the unreadable document first in the walk, so it is passed over before
  // the failing write is reached.
  const Files files = {{"npcs/tanner.md", "x"},
                       {"0-unreadable.md", "[[tanner]]\n"},
                       {"a.md", "[[tanner]]\n"},
                       {"b.md", "[[tanner]]\n"}};
  WriteAll(dir, files);
  const std::vector<Move> moves = {{"npcs/tanner.md", "npcs/old-tanner.md"}};

  testing::FaultFs fs;
  // The read fault is tied to one path. The write fault names none, so it strikes at the first
  // document to be written.
  fs.FailOn(testing::FsOp::kReadFile, ErrPermission(), dir.Path("0-unreadable.md"));
  fs.FailOn(testing::FsOp::kWriteFile, Errorf("disk full"));
  RewriteResult result;
  Error err = RewriteProject(dir.path(), moves, WriteMode::kWrite, &result, fs);
  // The error is the one from the write; the unreadable document did not raise its own.
  EXPECT_EQ(err.message(), "disk full");
  // The walk stopped at a.md, the first document to write; b.md was never reached.
  EXPECT_EQ(result.Changes, (std::vector<RefChange>{{"a.md", 1, "[[tanner]]", "[[old-tanner]]"}}));
  // Not even a.md changed on disk, although its change is in the result.
  ExpectFiles(dir, files);

  // Clearing removes both faults, so the one for reading is set again.
  fs.ClearFaults();
  fs.FailOn(testing::FsOp::kReadFile, ErrPermission(), dir.Path("0-unreadable.md"));
  ASSERT_OK(RewriteProject(dir.path(), moves, WriteMode::kWrite, &result, fs));
  // The same `result` is passed again. It held the record for a.md, and since each call starts it
  // afresh the count is 2, not 3.
  EXPECT_EQ(result.Changes.size(), 2u);
  EXPECT_EQ(dir.Read("0-unreadable.md"), "[[tanner]]\n");
  EXPECT_EQ(dir.Read("b.md"), "[[old-tanner]]\n");
}

// Enough documents to be searched on several threads: results, warnings and writes still come
// in walk order, and the changed documents' texts are handed back.
TEST(ReferenceRewriteTest, RewriteProjectOverManyDocumentsKeepsTheWalkOrder) {
  testing::TempDir dir;
  // Two files named tanner.md, of which only the first is moved, so wikilinks must be settled by
  // distance.
  Files files = {{"npcs/tanner.md", "x"}, {"zz/tanner.md", "the other"}};
  std::vector<RefChange> want;
  std::vector<std::string> warnings;
  for (int i = 0; i < 1500; ++i) {
    // Document 525 becomes c1/s01/doc-0525.md. With 25 documents to a folder, 20 folders to a "c"
    // and zero-padded numbers, sorting by path gives the order of `i`, so `want` is built in walk
    // order.
    const std::string rel = fmt::format("c{}/s{:02}/doc-{:04}.md", i / 500, (i / 25) % 20, i);
    // This branch takes 215 documents. The next takes the multiples of 101 that are not multiples
    // of 7, which are 12, so 227 changes are expected.
    if (i % 7 == 0) {
      files[rel] = "# Doc\n[T](../../npcs/tanner.md#x)\n";
      want.push_back({rel, 2, "[T](../../npcs/tanner.md#x)", "[T](../../npcs/old-tanner.md#x)"});
    } else if (i % 101 == 0) {
      files[rel] = "[[tanner]]\n";  // both tanners 4 away: the first in walk order, the moved one
      want.push_back({rel, 1, "[[tanner]]", "[[old-tanner]]"});
    } else {
      files[rel] = "# Doc\n";
    }
  }
  // Lies beside zz/tanner.md, so the nearer file is not the moved one: this gives the single
  // warning and no change.
  files["zz/near.md"] = "[[tanner]]\n";
  warnings.push_back(
      "ambiguous reference \"tanner.md\" in zz/near.md resolves to zz/tanner.md, not npcs/tanner.md — left unchanged");
  WriteAll(dir, files);
  RewriteResult result;
  std::vector<RewrittenDocument> documents;
  ASSERT_OK(RewriteProject(dir.path(), {{"npcs/tanner.md", "npcs/old-tanner.md"}}, WriteMode::kWrite, &result,
                           platform::FileSystem::Default(), &documents));
  EXPECT_EQ(result.Changes, want);
  EXPECT_EQ(result.Warnings, warnings);
  // Stops the test on a mismatch, as the loop below indexes both vectors. They pair up one to one
  // because each changed document has exactly one changed line.
  ASSERT_EQ(documents.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(documents[i].File, want[i].File);
    EXPECT_EQ(documents[i].Before, files[want[i].File]);
    EXPECT_EQ(documents[i].After, dir.Read(want[i].File));
  }
  // `files` still holds the original texts, so this also covers the documents that must not
  // change.
  ExpectFiles(dir, Apply(files, want));
}

TEST(ReferenceRewriteTest, RewriteOutgoingLinks) {
  testing::TempDir dir;
  const std::string doc =
      "[x](../c/d.md) [gone](../c/missing.md)\n"
      "[e](e.md#top) ![pic](pics/p%20q.png)\n"
      "[[c/d]] [bare](Tanner) [web](https://example.com/e.md) [self](#top)\n"
      "```\n[e](e.md)\n```\n";
  WriteAll(dir, {{"a/doc.md", doc}, {"a/e.md", "x"}, {"a/pics/p q.png", "x"}, {"c/d.md", "x"}});

  RewriteResult result;
  ASSERT_OK(RewriteOutgoingLinks(dir.path(), "a/doc.md", "b/deep/doc.md", WriteMode::kDryRun, &result));
  // Each record names the old path, where the document still is. From b/deep the file a/e.md is
  // reached as "../../a/e.md".
  const std::vector<RefChange> want = {
      {"a/doc.md", 1, "[x](../c/d.md) [gone](../c/missing.md)", "[x](../../c/d.md) [gone](../c/missing.md)"},
      {"a/doc.md", 2, "[e](e.md#top) ![pic](pics/p%20q.png)",
       "[e](../../a/e.md#top) ![pic](../../a/pics/p%20q.png)"},
  };
  EXPECT_EQ(result.Changes, want);
  EXPECT_EQ(dir.Read("a/doc.md"), doc);

  // Gives the same records as the dry run, which left the document untouched, and writes to
  // a/doc.md, not to the new path.
  ASSERT_OK(RewriteOutgoingLinks(dir.path(), "a/doc.md", "b/deep/doc.md", WriteMode::kWrite, &result));
  EXPECT_EQ(result.Changes, want);
  EXPECT_EQ(dir.Read("a/doc.md"), Apply({{"a/doc.md", doc}}, want).at("a/doc.md"));

  // A rename in place changes no relative link and reads nothing.
  ASSERT_OK(RewriteOutgoingLinks(dir.path(), "a/missing.md", "a/other.md", WriteMode::kWrite, &result));
  EXPECT_TRUE(result.Changes.empty());
  // Here the folder changes, so the missing document has to be read and the read error comes back.
  EXPECT_FALSE(
      RewriteOutgoingLinks(dir.path(), "a/missing.md", "b/other.md", WriteMode::kWrite, &result).ok());
}

// The service rewrites texts it keeps in storage: no folder, only the list of the project's paths.
TEST(ReferenceRewriteTest, RewritesTextsOfAProjectKnownByItsPaths) {
  // With an empty root the lookup keys are plain relative paths such as "npcs/tanner.md".
  Rewriter rw("", FileIndexFromPaths({"npcs/tanner.md", "scenes/market.md", "index.md"}),
              {{"npcs/tanner.md", "people/Tanner Smith.md"}});
  std::vector<RefChange> changes;
  std::string market = "[T](../npcs/tanner.md) [[tanner|him]]";
  EXPECT_TRUE(rw.RewriteDocument("scenes/market.md", market, changes));
  // The space is escaped in the link destination but written plainly in the wikilink.
  EXPECT_EQ(market, "[T](../people/Tanner%20Smith.md) [[Tanner Smith|him]]");
  // From the top folder "../npcs/tanner.md" leads out of the project and matches no moved file, so
  // only the first line changes.
  std::string index = "[T](npcs/tanner.md)\n[T](../npcs/tanner.md)";
  EXPECT_TRUE(rw.RewriteDocument("index.md", index, changes));
  EXPECT_EQ(index, "[T](people/Tanner%20Smith.md)\n[T](../npcs/tanner.md)");
  // Changes add up over calls: one line from each of the two documents.
  EXPECT_EQ(changes.size(), 2u);

  std::string own = "[M](../scenes/market.md) [I](../index.md) [N](nowhere.md)";
  // Asked with system separators, hence FromSlash; "index.md" has no separator to convert.
  auto exists = [](const std::string& p) {
    return p == filepath::FromSlash("scenes/market.md") || p == "index.md";
  };
  EXPECT_TRUE(rewriteOutgoingText("", "npcs/tanner.md", "people/deep/t.md", own, exists, changes));
  // The new folder is two levels deep, so each link to an existing file gains one "../". The
  // target npcs/nowhere.md is unknown to `exists`, and its link stays.
  EXPECT_EQ(own, "[M](../../scenes/market.md) [I](../../index.md) [N](nowhere.md)");
}

}  // namespace
}  // namespace vq::validate
