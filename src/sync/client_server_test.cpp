// The sync client against a real tomekeep-server on loopback (on Windows, the Linux one).
#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "sync/client.h"
#include "testsupport/api_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ApiServer;
using testing::TempDir;

// GoogleTest builds a new fixture per test, so each test starts its own server and does not see
// projects another test created.
class SyncClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ApiServer::Start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use server_
    // without checking it.
    ASSERT_OK(started);
    server_ = std::move(started).value();
    client_ = ClientFor(server_->api_key(), "host-1");
  }

  // Plays one machine: the sync token is derived from the holder, so equal holders get equal
  // tokens and different holders different ones. The server must already be running, since its
  // address is read here.
  Client ClientFor(const std::string& key, const std::string& holder) const {
    Client client = NewClient(httpx::NewClient(server_->base_url(), key));
    client.Holder = holder;
    client.HTTP.ClientKind = "cli";
    client.HTTP.SyncToken = platform::Sha256Hex(holder);
    return client;
  }

  // A full diff as a sync pass sends it: takes the lock for `holder`.
  Result<DiffResponse> FullDiff(const Client& client, const std::string& holder,
                                std::vector<FileEntry> files = {}) {
    // The lock goes to the `holder` argument, which need not match the client's own label.
    return client.Diff(DiffRequest{"Dragons", "", std::move(files), {}, holder});
  }

  std::string Fetch(const std::string& url) const {
    // A bare HTTP client, without the API key, because file addresses are fetched outside the API.
    httpx::HttpClient http;
    httpx::Request get;
    get.url = url.starts_with("/") ? server_->base_url() + url : url;
    auto response = http.Send(get);
    EXPECT_OK(response);
    // ASSERT macros cannot be used in a function that returns a value, so a failed request is
    // recorded above and yields an empty string.
    if (!response.ok()) return "";
    EXPECT_EQ(response->status, 200) << response->body;
    return response->body;
  }

  // Declared before client_ and therefore destroyed after it.
  std::unique_ptr<ApiServer> server_;
  Client client_;
};

// One long chain in which later steps rely on earlier ones: the project id comes from the first
// diff, and the lock it takes is kept until the delete releases it.
TEST_F(SyncClientServerTest, EveryEndpointRoundTrips) {
  TempDir root;
  const std::string note = "# Goblin\n\nSmall and mean.\n";
  const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(200, 'p');
  // One byte over the threshold, which forces the presign, PUT and finalize path; the 208-byte
  // picture takes the multipart one.
  const std::string big(presignThreshold + 1, 'B');
  root.Write("npcs/goblin.md", note);
  root.Write("art/goblin.png", picture);
  root.Write("maps/world.pdf", big);

  // The folder is listed with a trailing slash and an empty hash.
  auto diff = FullDiff(client_, "host-1",
                       {{"npcs/goblin.md", platform::Sha256Hex(note), 27, 0}, {"npcs/", "", 0, 0}});
  ASSERT_OK(diff);
  const std::string pid = diff->ProjectID;
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(diff->Locked);
  ASSERT_OK(client_.Renew(pid, "Dragons", "host-1"));

  auto batch = client_.UploadBatch(pid, {{"npcs/goblin.md", platform::Sha256Hex(note), note, "", false}}, {},
                                   {"npcs/"}, LockRelease::kKeep);
  ASSERT_OK(batch);
  ASSERT_EQ(batch->Stored.size(), 1u);
  EXPECT_EQ(batch->Stored[0].Path, "npcs/goblin.md");
  EXPECT_FALSE(batch->Stored[0].ID.empty());

  auto small = client_.UploadBinary(pid, "art/goblin.png", platform::Sha256Hex(picture), "", Conflict::kNone,
                                    root.path(), LockRelease::kKeep, nullptr);
  ASSERT_OK(small);
  EXPECT_FALSE(small->ID.empty());
  EXPECT_NE(small->Status, kStatusUnsupported);

  auto large = client_.UploadBinary(pid, "maps/world.pdf", platform::Sha256Hex(big), "", Conflict::kNone,
                                    root.path(), LockRelease::kKeep, nullptr);
  ASSERT_OK(large);
  EXPECT_FALSE(large->ID.empty());

  auto download =
      client_.Download(pid, {"npcs/goblin.md", "art/goblin.png", "maps/world.pdf"}, LockRelease::kKeep);
  ASSERT_OK(download);
  ASSERT_EQ(download->Files.size(), 3u);
  // Files are matched by path, so the order of the answer does not matter. Markdown arrives
  // inline, while the other two come as addresses to fetch.
  for (const DownloadFile& file : download->Files) {
    SCOPED_TRACE(file.Path);
    if (file.Path == "npcs/goblin.md") {
      EXPECT_EQ(file.ContentType, kContentTypeMarkdown);
      EXPECT_EQ(file.Content, note);
    } else {
      ASSERT_FALSE(file.BlobURL.empty());
      EXPECT_EQ(Fetch(file.BlobURL), file.Path == "art/goblin.png" ? picture : big);
      EXPECT_EQ(file.Size, file.Path == "art/goblin.png" ? static_cast<int64_t>(picture.size())
                                                         : static_cast<int64_t>(big.size()));
    }
  }

  // Comes after the download checks, which still use the old name.
  ASSERT_OK(client_.Move(pid, {{"npcs/goblin.md", "npcs/goblin-chief.md"}}, LockRelease::kKeep));
  auto check = client_.Check(pid);
  ASSERT_OK(check);
  EXPECT_FALSE(check->UpdatedAt.empty());

  // The expected hash is that of the uploaded picture, so the service has no reason to skip it.
  // This is the first call to pass kRelease.
  auto deleted = client_.Delete(pid, {"art/goblin.png"}, {{"art/goblin.png", platform::Sha256Hex(picture)}},
                                LockRelease::kRelease);
  ASSERT_OK(deleted);
  EXPECT_TRUE(deleted->Skipped.empty());

  // The release above freed the lock: another holder gets it.
  auto other = FullDiff(client_, "host-2");
  ASSERT_OK(other);
  EXPECT_TRUE(other->Locked);
  // The new listing must show both earlier changes: the note under its new name and no picture.
  std::vector<std::string> paths;
  for (const ServerEntry& entry : other->ServerFiles) paths.push_back(entry.Path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "npcs/goblin-chief.md"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "art/goblin.png"), paths.end());
  // Gives back the lock that host-2 has just taken.
  ASSERT_OK(client_.Release(pid));

  auto projects = client_.ListProjects();
  ASSERT_OK(projects);
  ASSERT_EQ(projects->Projects.size(), 1u);
  EXPECT_EQ(projects->Projects[0].Name, "Dragons");
  EXPECT_EQ(projects->Projects[0].ID, pid);

  ASSERT_OK(client_.DeleteProject("Dragons"));
  // No holder this time, so the diff takes no lock. It must report the missing project, whereas
  // the diff with a holder at the start was answered with an id for a project not yet known.
  auto probe = client_.Diff(DiffRequest{"Dragons", "", {}, {}, ""});
  ASSERT_FALSE(probe.ok());
  EXPECT_TRUE(probe.error().Is(httpx::ErrProjectNotFound())) << probe.error().message();
}

TEST_F(SyncClientServerTest, ServiceRefusalsArriveAsTheirKinds) {
  auto first = FullDiff(client_, "host-1");
  ASSERT_OK(first);
  ASSERT_TRUE(first->Locked);

  // A second machine with the same valid key, so the lock is the only thing that can refuse it.
  auto second = FullDiff(ClientFor(server_->api_key(), "host-2"), "host-2");
  ASSERT_FALSE(second.ok());
  // As gives access to the typed error and its Holder, while Is below matches the general kind;
  // callers may use either, so both are checked.
  const auto* busy = second.error().As<httpx::SyncInProgressError>();
  ASSERT_NE(busy, nullptr) << second.error().message();
  EXPECT_EQ(busy->Holder, "host-1");
  EXPECT_TRUE(second.error().Is(httpx::ErrSyncInProgress()));

  auto stranger = ClientFor("tk_not-a-key", "host-3").ListProjects();
  ASSERT_FALSE(stranger.ok());
  EXPECT_TRUE(stranger.error().Is(httpx::ErrUnauthorized()));
  // Compares the full text, so rewording this message means changing the test too.
  EXPECT_EQ(stranger.error().message(),
            "your saved credentials are no longer valid — run `vq login` to sign in again");
}

}  // namespace
}  // namespace vq::sync
