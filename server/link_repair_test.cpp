// Link repairs through the service's HTTP API, with the sync client as the uploader.
#include "server/link_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/crypto.h"
#include "sync/client.h"
#include "testsupport/server_fixture.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

using protocol::BatchFileItem;
using sync::LockRelease;
using protocol::MoveItem;
using protocol::RewrittenFile;
using Texts = std::map<std::string, std::string>;  // path -> content

// Each test gets its own server, a client bound to it, one project and a temporary folder, so no
// stored document carries over from one test to the next.
class LinkRepairTest : public ::testing::Test {
 protected:
  // Uses the fatal ASSERT_OK because the later steps dereference these results. The project id
  // comes out of the Diff answer, so Diff must run before any upload or move, which all pass
  // project_.
  void SetUp() override {
    auto started = testing::TestServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
    client_ = sync::NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    client_.Holder = "host-1";
    auto diff = client_.Diff(protocol::DiffRequest{"Dragons", "", {}, {}, "host-1"});
    ASSERT_OK(diff);
    project_ = diff->ProjectID;
  }

  // Sends all documents in one batch, each with the hash of its text. A failure is recorded
  // without stopping the test, since a fatal assertion cannot be used in a function that returns a
  // value; the caller then gets an empty response.
  protocol::BatchUploadResponse Upload(const Texts& docs) {
    std::vector<BatchFileItem> items;
    for (const auto& [path, text] : docs)
      items.push_back(BatchFileItem{path, platform::Sha256Hex(text), text});
    auto answer = client_.UploadBatch(project_, items, {}, {}, LockRelease::kKeep);
    EXPECT_OK(answer);
    return answer.ok() ? *answer : protocol::BatchUploadResponse{};
  }

  // The bytes go to disk under root_ first, because the client is handed the folder and the
  // relative path rather than the content itself.
  protocol::BinaryUploadResponse UploadBinary(const std::string& path, const std::string& bytes) {
    root_.Write(path, bytes);
    auto answer = client_.UploadBinary(project_, path, platform::Sha256Hex(bytes), "", sync::Conflict::kNone,
                                       root_.path(), LockRelease::kKeep, nullptr);
    EXPECT_OK(answer);
    return answer.ok() ? *answer : protocol::BinaryUploadResponse{};
  }

  // The rewritten files must carry their own hash, and a later download must give their text.
  void ExpectRewritten(const std::vector<RewrittenFile>& got, const Texts& want) {
    // Collecting into a map makes the comparison independent of the order in which the documents
    // came back.
    Texts texts;
    for (const RewrittenFile& f : got) {
      EXPECT_EQ(f.ContentHash, platform::Sha256Hex(f.Content)) << f.Path;
      texts[f.Path] = f.Content;
    }
    // Whole maps are compared, so a document rewritten without need fails the test just as a
    // missing one does.
    EXPECT_EQ(texts, want);
    std::vector<std::string> paths;
    for (const auto& [path, text] : want) paths.push_back(path);
    // Downloads only the expected paths and compares them with the same texts, which shows that
    // the answer and the stored content agree.
    auto download = client_.Download(project_, paths, LockRelease::kKeep);
    ASSERT_OK(download);
    Texts stored;
    for (const protocol::DownloadFile& f : download->Files) stored[f.Path] = f.Content;
    EXPECT_EQ(stored, want);
  }

  // Declared before client_, so the server is destroyed after the client that talks to it.
  std::unique_ptr<testing::TestServer> server_;
  sync::Client client_;
  std::string project_;
  testing::TempDir root_;
};

// Moves a document and an image in one request. Fragments (#face, #shop) and the alias (|him) must
// survive the rewrite, while the wikilink inside the code fence and the path-style [[npcs/tanner]]
// are expected unchanged. index.md refers to neither moved file, so it must be missing from the
// answer.
TEST_F(LinkRepairTest, MoveRewritesTheDocumentsThatReferToTheMovedFiles) {
  Upload({
      {"npcs/tanner.md", "# Tanner\n[Guild](guild.md) ![Portrait](../art/tanner.png#face)\n"},
      {"npcs/guild.md", "[[Tanner]] runs the [tannery](tanner.md#shop).\n```\n[[Tanner]]\n```\n"},
      {"scenes/market.md", "[Tanner](../npcs/tanner.md) ![[tanner.png|him]] [[npcs/tanner]]\n"},
      {"index.md", "Nothing here moves: [[Guild]] [Market](scenes/market.md)\n"},
  });
  UploadBinary("art/tanner.png", "\x89PNG\r\n\x1a\nportrait");

  auto answer = client_.Move(
      project_,
      {MoveItem{"npcs/tanner.md", "archive/old-tanner.md"}, MoveItem{"art/tanner.png", "portraits/t.png"}},
      LockRelease::kRelease);
  ASSERT_OK(answer);
  ExpectRewritten(
      answer->Rewritten,
      {
          {"archive/old-tanner.md",
           "# Tanner\n[Guild](../npcs/guild.md) ![Portrait](../portraits/t.png#face)\n"},
          {"npcs/guild.md",
           "[[old-tanner]] runs the [tannery](../archive/old-tanner.md#shop).\n```\n[[Tanner]]\n```\n"},
          {"scenes/market.md", "[Tanner](../archive/old-tanner.md) ![[t.png|him]] [[npcs/tanner]]\n"},
      });

  // Each rewrite is a new version of its document, kept beside the uploaded one.
  auto s = server_->service().storage().Begin();
  ASSERT_OK(s);
  auto guild = s->FileByPath(project_, "npcs/guild.md");
  ASSERT_OK(guild);
  ASSERT_TRUE(guild->has_value());
  auto versions = s->Versions((*guild)->id);
  ASSERT_OK(versions);
  EXPECT_EQ(versions->size(), 2u);
}

// A single folder entry is sent, and FileMoves drops such entries, so the repairs depend on the
// files under npcs/ reaching RepairLinks as moves of their own. npcs/ and people/ lie at the same
// depth, which is why ../scenes/market.md still resolves from the moved tanner.md and none of the
// moved documents is rewritten.
TEST_F(LinkRepairTest, FolderMoveRewritesReferencesToEveryFileUnderIt) {
  Upload({
      {"npcs/tanner.md", "[Guild](guild.md) [Market](../scenes/market.md) [Deep](deep/spy.md)\n"},
      {"npcs/guild.md", "[[tanner]]\n"},
      {"npcs/deep/spy.md", "[Home](../../index.md) [Tanner](../tanner.md)\n"},
      {"scenes/market.md", "[Tanner](../npcs/tanner.md) and [the spy](../npcs/deep/spy.md)\n"},
      {"index.md", "[Guild](npcs/guild.md)\n"},
  });
  auto answer = client_.Move(project_, {MoveItem{"npcs/", "people/"}}, LockRelease::kKeep);
  ASSERT_OK(answer);
  // Links between files that moved together, and from them to files that stayed, still hold.
  ExpectRewritten(
      answer->Rewritten,
      {
          {"index.md", "[Guild](people/guild.md)\n"},
          {"scenes/market.md", "[Tanner](../people/tanner.md) and [the spy](../people/deep/spy.md)\n"},
      });
}

// FileMoves records a.md -> b.md first, then finds b.md as the start of the second move and
// changes the first one's end to sub/c.md. The references must therefore go straight from a to c,
// with no trace of b.
TEST_F(LinkRepairTest, ChainedMovesCountAsOne) {
  Upload({{"a.md", "x\n"}, {"index.md", "[A](a.md) [[a]]\n"}});
  auto answer =
      client_.Move(project_, {MoveItem{"a.md", "b.md"}, MoveItem{"b.md", "sub/c.md"}}, LockRelease::kKeep);
  ASSERT_OK(answer);
  ExpectRewritten(answer->Rewritten, {{"index.md", "[A](sub/c.md) [[c]]\n"}});
}

// Here an upload, not a move request, causes the renames. The colon disappears from the stored
// name, so the link loses its %3A but keeps %20 for the spaces. The renamed document stays in its
// folder, so its own ../index.md holds and it is not among the rewritten ones.
TEST_F(LinkRepairTest, NamesWindowsCannotHoldAreRenamedAndTheirReferencesRewritten) {
  auto batch = Upload({
      {"npcs/Tanner: the Elder.md", "# Tanner\n[Index](../index.md)\n"},
      {"index.md", "[[Tanner: the Elder]] [T](npcs/Tanner%3A%20the%20Elder.md) ![Map](maps/map%3F.png)\n"},
  });
  EXPECT_EQ(batch.Renamed,
            (std::vector<MoveItem>{{"npcs/Tanner: the Elder.md", "npcs/Tanner the Elder.md"}}));
  // The map link stays as it was at this point, because no file of that name has been uploaded
  // yet.
  ExpectRewritten(
      batch.Rewritten,
      {{"index.md", "[[Tanner the Elder]] [T](npcs/Tanner%20the%20Elder.md) ![Map](maps/map%3F.png)\n"}});

  // index.md was uploaded before the image it names. The rename of the image must still reach that
  // older link, and it works on the text left by the first repair.
  auto binary = UploadBinary("maps/map?.png", "\x89PNG\r\n\x1a\nmap");
  ASSERT_EQ(binary.Renamed.size(), 1u);
  // The replacement name is read from the answer, so the test requires only that it differs from
  // the uploaded one and that the link follows it.
  const std::string safe = binary.Renamed[0].To;
  EXPECT_EQ(binary.Path, safe);
  EXPECT_NE(safe, "maps/map?.png");
  ExpectRewritten(
      binary.Rewritten,
      {{"index.md", "[[Tanner the Elder]] [T](npcs/Tanner%20the%20Elder.md) ![Map](" + safe + ")\n"}});
}

// Nothing refers to c.md, and its own links keep working because d.md is in the same folder. The
// entry for gone.md, which was never uploaded, must neither fail the request nor cause a rewrite.
TEST_F(LinkRepairTest, MovesThatTouchNoReferenceRewriteNothing) {
  Upload({{"a.md", "[B](b.md)\n"}, {"b.md", "x\n"}, {"c.md", "[[b]] [A](a.md)\n"}});
  auto answer =
      client_.Move(project_, {MoveItem{"c.md", "d.md"}, MoveItem{"gone.md", "x.md"}}, LockRelease::kKeep);
  ASSERT_OK(answer);
  EXPECT_TRUE(answer->Rewritten.empty());
}

// Covers an upper-case .MD and the long .markdown extension, since RepairLinks skips every file
// that IsMarkdown turns down.
TEST_F(LinkRepairTest, EveryMarkdownSpellingIsRepaired) {
  Upload({{"b.md", "x\n"}, {"Notes.MD", "[B](b.md)\n"}, {"guide.markdown", "[B](b.md)\n"}});
  auto answer = client_.Move(project_, {MoveItem{"b.md", "sub/b.md"}}, LockRelease::kKeep);
  ASSERT_OK(answer);
  ExpectRewritten(answer->Rewritten, {{"Notes.MD", "[B](sub/b.md)\n"}, {"guide.markdown", "[B](sub/b.md)\n"}});
}

// Deletes the stored content of a.md behind the service's back, so that RepairLinks fails while
// reading it. The move of b.md has to be undone along with the failed repair.
TEST_F(LinkRepairTest, ADocumentThatCannotBeReadFailsTheMoveAndChangesNothing) {
  Upload({{"b.md", "x\n"}, {"a.md", "[B](b.md)\n"}});
  // Must be the exact text uploaded as a.md, because the blob's location is looked up by the hash
  // of its content.
  std::string hash = platform::Sha256Hex("[B](b.md)\n");
  // remove returns false when there was no such file, so this also proves that the blob was there
  // to delete.
  ASSERT_TRUE(std::filesystem::remove(server_->service().blobs().PathOf(hash)));

  auto answer = client_.Move(project_, {MoveItem{"b.md", "sub/b.md"}}, LockRelease::kKeep);
  ASSERT_FALSE(answer.ok());
  auto s = server_->service().storage().Begin();
  ASSERT_OK(s);
  // The query succeeding and the row existing are separate answers: the first assertion covers the
  // lookup, the second the file still being at its old path.
  auto still = s->FileByPath(project_, "b.md");
  ASSERT_OK(still);
  EXPECT_TRUE(still->has_value());
}

}  // namespace
}  // namespace vq::server
