// The history client against a real tomekeep-server on loopback (on Windows, the Linux one).
#include <gtest/gtest.h>

#include "history/client.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "sync/client.h"
#include "testsupport/api_server.h"
#include "testsupport/test_util.h"

namespace vq::history {
namespace {

using testing::ApiServer;
using testing::TempDir;

// A project "Keep" with three versions of goblin.md, a picture, and a deleted file.
class HistoryClientTest : public ::testing::Test {
 protected:
  // Order matters: the server must run before either client gets its address, and Diff supplies
  // the ProjectID the uploads need. The uploads keep the lock and the closing Delete releases it.
  void SetUp() override {
    auto started = ApiServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
    client_ = NewClient(server_->base_url(), server_->api_key());

    sync::Client sync = sync::NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    sync.Holder = "host";
    sync.HTTP.SyncToken = platform::Sha256Hex("host");
    auto diff = sync.Diff(protocol::DiffRequest{"Keep", "", {}, {}, "host"});
    ASSERT_OK(diff);
    std::string base;
    // Each upload names the hash of the text before it as its base, with an empty base for the
    // first, so the three become versions 1 to 3 of one file.
    for (const char* text : {"# Goblin\n", "# Goblin\n\nSmall.\n", "# Goblin\n\nSmall and mean.\n"}) {
      const std::string hash = platform::Sha256Hex(text);
      ASSERT_OK(sync.UploadBatch(diff->ProjectID, {{"npcs/goblin.md", hash, text, base, false}}, {}, {},
                                 sync::LockRelease::kKeep));
      base = hash;
    }
    // Uploaded once here and deleted last, which gives a file that is marked deleted yet still has
    // one version.
    ASSERT_OK(sync.UploadBatch(diff->ProjectID, {{"old.md", platform::Sha256Hex("gone"), "gone", "", false}},
                               {}, {}, sync::LockRelease::kKeep));
    root_.Write("art/map.png", kPicture);
    ASSERT_OK(sync.UploadBinary(diff->ProjectID, "art/map.png", platform::Sha256Hex(kPicture), "",
                                sync::Conflict::kNone, root_.path(), sync::LockRelease::kKeep, nullptr));
    ASSERT_OK(sync.Delete(diff->ProjectID, {"old.md"}, {}, sync::LockRelease::kRelease));
  }

  // 3,008 bytes, with a carriage return, line feeds and a byte outside ASCII, so a download that
  // altered line endings or encoding would not compare equal.
  const std::string kPicture = "\x89PNG\r\n\x1a\n" + std::string(3000, 'p');
  std::unique_ptr<ApiServer> server_;
  Client client_;
  TempDir root_;
};

TEST_F(HistoryClientTest, ListsVersionsAndFetchesThem) {
  auto file = client_.FileHistory("Keep", "npcs/goblin.md", 20);
  ASSERT_OK(file);
  ASSERT_EQ(file->Versions.size(), 3u);
  EXPECT_EQ(file->Versions[0].Version, 3);  // newest first
  EXPECT_EQ(file->Versions[2].Version, 1);
  EXPECT_FALSE(file->Deleted);
  // The file has three versions, so a limit of 2 shows that the limit is applied.
  EXPECT_EQ(client_.FileHistory("Keep", "npcs/goblin.md", 2)->Versions.size(), 2u);

  // Index 2 is the oldest entry, so the content must be the first text SetUp uploaded.
  auto first = client_.FetchVersion(file->ProjectID, file->Versions[2].ID, file->Versions[2].Source);
  ASSERT_OK(first);
  EXPECT_EQ(first->Content, "# Goblin\n");
  EXPECT_NE(first->ContentType, protocol::kContentTypeBinary);

  auto gone = client_.FileHistory("Keep", "old.md", 20);
  ASSERT_OK(gone);
  EXPECT_TRUE(gone->Deleted);
  // The upload counts as a version and the deletion does not.
  EXPECT_EQ(gone->Versions.size(), 1u);

  auto project = client_.ProjectHistory("Keep", "", 20);
  ASSERT_OK(project);
  // The deleted old.md is still listed, beside goblin.md and map.png.
  EXPECT_EQ(project->Files.size(), 3u);
  auto folder = client_.ProjectHistory("Keep", "npcs/", 20);
  ASSERT_OK(folder);
  ASSERT_EQ(folder->Files.size(), 1u);
  EXPECT_EQ(folder->Files[0].Path, "npcs/goblin.md");
  EXPECT_EQ(folder->Files[0].VersionCount, 3);
}

TEST_F(HistoryClientTest, DownloadsABinaryVersionWhole) {
  auto file = client_.FileHistory("Keep", "art/map.png", 20);
  ASSERT_OK(file);
  ASSERT_EQ(file->Versions.size(), 1u);
  auto content = client_.FetchVersion(file->ProjectID, file->Versions[0].ID, file->Versions[0].Source);
  ASSERT_OK(content);
  EXPECT_EQ(content->ContentType, protocol::kContentTypeBinary);
  // Stops here on an empty address, since DownloadBlob would then request APIURL itself.
  ASSERT_FALSE(content->BlobURL.empty());
  TempDir out;
  const std::string dest = out.path() + "/map.png";
  ASSERT_OK(client_.DownloadBlob(content->BlobURL, dest));
  EXPECT_EQ(out.Read("map.png"), kPicture);

  // A failed download leaves the file that was there.
  out.Write("kept.png", "old");
  // The leading slash makes this relative to APIURL, so the request reaches the server and gets a
  // 404.
  Error err = client_.DownloadBlob("/no/such/blob", out.path() + "/kept.png");
  EXPECT_EQ(err.message(), "blob download failed (404)");
  EXPECT_EQ(out.Read("kept.png"), "old");
}

TEST_F(HistoryClientTest, FailuresCarryTheirFixedMessages) {
  EXPECT_EQ(client_.FetchVersion("nope", "nope", "").error().message(), "version not found");

  Client stranger = NewClient(server_->base_url(), "not-a-key");
  Result<protocol::FileHistoryResponse> refused = stranger.FileHistory("Keep", "npcs/goblin.md", 20);
  ASSERT_FALSE(refused.ok());
  // Only the start is compared because the response body follows the status.
  EXPECT_TRUE(refused.error().message().starts_with("history failed (401): ")) << refused.error().message();

  // Port 1 on loopback, where no server is expected to listen, makes the send itself fail.
  Client offline = NewClient("http://127.0.0.1:1", server_->api_key());
  EXPECT_EQ(offline.ProjectHistory("Keep", "", 20).error().message(),
            "could not reach Tomekeep. Check your connection and try again");
  // DownloadBlob appends the transport's own error to its prefix, unlike the listing calls, so
  // only the prefix is fixed.
  EXPECT_TRUE(
      offline.DownloadBlob("/x", root_.path() + "/x").message().starts_with("could not download blob: "));
}

}  // namespace
}  // namespace vq::history
