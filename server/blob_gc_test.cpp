// The blob store's garbage collection against a real service: what nothing refers to goes, what
// anything refers to (or may soon) stays, and uploads running meanwhile lose nothing. Also: an
// upload refused for its access or the lock stores nothing.
#include "server/blob_gc.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/api_client.h"
#include "testsupport/server_fixture.h"
#include "testsupport/shared_project_fixture.h"

namespace vq::server {
namespace {

using testing::ApiAnswer;
using testing::ApiClient;

std::string Hash(std::string_view s) { return platform::Sha256Hex(s); }

class BlobGcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::TestServer::Start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    api_ = std::make_unique<ApiClient>(server_->base_url(), server_->api_key());
  }

  std::string Project(const std::string& name) {
    ApiAnswer a =
        api_->Post("/api/sync/diff", {{"projectName", name}, {"files", Json::array()}, {"holder", "pc"}});
    EXPECT_EQ(a.status, 200) << a.raw;
    api_->Post("/api/sync/release", {{"projectId", a.body.value("projectId", "")}});
    return a.body.value("projectId", "");
  }

  bool Has(const std::string& hash) {
    auto has = server_->service().blobs().Has(hash);
    EXPECT_TRUE(has.ok());
    return has.value_or(false);
  }

  ServiceBackend& backend() { return server_->service().backend(); }

  std::unique_ptr<testing::TestServer> server_;
  std::unique_ptr<ApiClient> api_;
};

TEST_F(BlobGcTest, CollectsWhatNothingRefersToAndKeepsTheRest) {
  std::string keep = Project("Keep");
  ASSERT_EQ(
      api_->Post("/api/sync/upload-batch", {{"projectId", keep}, {"files", {BatchItem("a.md", "# kept\n")}}})
          .status,
      200);
  ASSERT_EQ(api_->Multipart("/api/sync/upload",
                            {{"projectId", keep}, {"path", "p.png"}, {"hash", Hash("PNG")}}, "p.png", "PNG")
                .status,
            200);
  // An upload received and not finalized yet is on its way to a record.
  ApiAnswer pre =
      api_->Post("/api/sync/presign-upload",
                 {{"projectId", keep}, {"path", "w.pdf"}, {"hash", Hash("PDF!")}, {"sizeBytes", 4}});
  ASSERT_EQ(pre.status, 200) << pre.raw;
  httplib::Client storage(server_->base_url());
  auto put =
      storage.Put(pre.body["uploadUrl"].get<std::string>().c_str(), "PDF!", "application/octet-stream");
  ASSERT_TRUE(put && put->status == 200);
  // What a deleted project held, and content no record ever named.
  std::string gone = Project("Gone");
  ASSERT_EQ(api_->Post("/api/sync/upload-batch",
                       {{"projectId", gone}, {"files", {BatchItem("d.md", "# deleted\n")}}})
                .status,
            200);
  ASSERT_EQ(api_->Post("/api/sync/delete-project", {{"projectName", "Gone"}}).status, 200);
  ASSERT_OK(server_->service().blobs().Put("never recorded"));

  // Young blobs wait out the grace period, referenced or not.
  auto young = CollectGarbage(backend());
  ASSERT_OK(young);
  EXPECT_EQ(young->removed, 0);

  auto collected = CollectGarbage(backend(), std::chrono::seconds(0));
  ASSERT_OK(collected);
  EXPECT_EQ(collected->removed, 2);
  EXPECT_EQ(collected->bytes,
            static_cast<int64_t>(std::string("# deleted\n").size() + std::string("never recorded").size()));
  struct Case {
    const char* content;
    bool kept;
  };
  for (const Case& c : {Case{"# kept\n", true}, Case{"PNG", true}, Case{"PDF!", true},
                        Case{"# deleted\n", false}, Case{"never recorded", false}}) {
    EXPECT_EQ(Has(Hash(c.content)), c.kept) << c.content;
  }
  ApiAnswer fin = api_->Post("/api/sync/finalize-upload",
                             {{"projectId", keep}, {"path", "w.pdf"}, {"uploadId", pre.body["uploadId"]}});
  EXPECT_EQ(fin.status, 200) << fin.raw;
  auto again = CollectGarbage(backend(), std::chrono::seconds(0));
  ASSERT_OK(again);
  EXPECT_EQ(again->removed, 0);
  EXPECT_TRUE(Has(Hash("PDF!")));
}

// A write that never finished (the process stopped before its writer could clean up) leaves its
// temporary file; the collection removes it once it is older than the grace period, while a
// write in progress keeps its own file fresh and completes.
TEST_F(BlobGcTest, RemovesTheTemporariesOfWritesThatNeverFinished) {
  const std::string abandoned =
      filepath::Join({server_->data_dir(), "blobs", "tmp", "upload-abandoned.part"});
  ASSERT_OK(platform::FileSystem::Default().WriteFile(abandoned, "half a body", 0600));
  auto writer = server_->service().blobs().NewWriter();
  ASSERT_OK(writer);
  ASSERT_OK((*writer)->Append("in progress, "));

  // However soon blobs are collected, a temporary file waits out the whole grace period.
  auto young = CollectGarbage(backend(), std::chrono::seconds(0));
  ASSERT_OK(young);
  EXPECT_EQ(young->temporaries, 0);
  EXPECT_TRUE(std::filesystem::exists(abandoned));

  std::filesystem::last_write_time(abandoned,
                                   std::filesystem::last_write_time(abandoned) - std::chrono::hours(2));
  auto collected = CollectGarbage(backend());
  ASSERT_OK(collected);
  EXPECT_EQ(collected->temporaries, 1);
  EXPECT_EQ(collected->temporary_bytes, static_cast<int64_t>(std::string("half a body").size()));
  EXPECT_FALSE(std::filesystem::exists(abandoned));

  ASSERT_OK((*writer)->Append("then done"));
  auto blob = (*writer)->Commit();
  ASSERT_OK(blob);
  EXPECT_TRUE(Has(Hash("in progress, then done")));
}

// An upload left unfinalized a day after its address expired was given up: its record goes, and
// its content with it; an upload still within its time is finalized as usual afterwards.
TEST(BlobGcUploadTest, DropsUploadsADayAfterTheirAddressesExpired) {
  FakeClock clock(std::chrono::system_clock::now());
  testing::TestServerOptions options;
  options.clock = &clock;
  auto started = testing::TestServer::Start(options);
  ASSERT_OK(started);
  testing::TestServer& server = **started;
  ApiClient api(server.base_url(), server.api_key());
  ApiAnswer diff =
      api.Post("/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "pc"}});
  ASSERT_EQ(diff.status, 200) << diff.raw;
  const std::string project = diff.body.value("projectId", "");
  ASSERT_EQ(api.Post("/api/sync/release", {{"projectId", project}}).status, 200);

  httplib::Client storage(server.base_url());
  // Presigns an upload of `content` to `path` and, when `send`, sends the bytes; returns its id.
  auto upload = [&](const std::string& path, const std::string& content, bool send) {
    ApiAnswer pre = api.Post(
        "/api/sync/presign-upload",
        {{"projectId", project}, {"path", path}, {"hash", Hash(content)}, {"sizeBytes", content.size()}});
    EXPECT_EQ(pre.status, 200) << pre.raw;
    if (send) {
      auto put = storage.Put(pre.body["uploadUrl"].get<std::string>(), content, "application/octet-stream");
      EXPECT_TRUE(put && put->status == 200) << path;
    }
    return pre.body.value("uploadId", "");
  };
  auto finalize = [&](const std::string& path, const std::string& id) {
    ApiAnswer a =
        api.Post("/api/sync/finalize-upload", {{"projectId", project}, {"path", path}, {"uploadId", id}});
    return a.status;
  };
  upload("reserved.pdf", "never sent", false);
  const std::string received = upload("received.pdf", "sent, never finalized", true);
  ASSERT_EQ(finalize("finalized.pdf", upload("finalized.pdf", "finalized", true)), 200);

  clock.Advance(ServiceOptions().upload_url_lifetime + kUploadExpiry + std::chrono::minutes(1));
  const std::string fresh = upload("fresh.pdf", "sent just now", true);
  auto collected = CollectGarbage(server.service().backend());
  ASSERT_OK(collected);
  EXPECT_EQ(collected->expired_uploads, 3);
  EXPECT_EQ(collected->removed, 1);
  struct Case {
    const char* content;
    bool kept;
  };
  for (const Case& c :
       {Case{"sent, never finalized", false}, Case{"finalized", true}, Case{"sent just now", true}}) {
    auto has = server.service().blobs().Has(Hash(c.content));
    ASSERT_OK(has);
    EXPECT_EQ(*has, c.kept) << c.content;
  }
  EXPECT_EQ(finalize("received.pdf", received), 400);
  EXPECT_EQ(finalize("fresh.pdf", fresh), 200);
  auto again = CollectGarbage(server.service().backend());
  ASSERT_OK(again);
  EXPECT_EQ(again->total(), 0);
}

// Uploads whose content a deleted project left behind find it stored and reuse it, while the
// collection keeps taking such content away: no record may end up naming a missing blob.
TEST_F(BlobGcTest, UploadsDuringACollectionLoseNothing) {
  constexpr int kRounds = 12;
  constexpr int kDocs = 4;
  auto content = [](int round, int doc) { return fmt::format("# doc {} of round {}\n", doc, round); };
  std::string old = Project("Old");
  for (int round = 0; round < kRounds; ++round) {
    Json files = Json::array();
    for (int doc = 0; doc < kDocs; ++doc)
      files.push_back(BatchItem(fmt::format("r{}/d{}.md", round, doc), content(round, doc)));
    ASSERT_EQ(api_->Post("/api/sync/upload-batch", {{"projectId", old}, {"files", files}}).status, 200);
  }
  ASSERT_EQ(api_->Post("/api/sync/delete-project", {{"projectName", "Old"}}).status, 200);

  std::string id = Project("New");
  std::atomic<bool> done{false};
  std::thread collector([&] {
    while (!done) {
      auto r = CollectGarbage(backend(), std::chrono::seconds(0));
      if (!r.ok()) ADD_FAILURE() << r.error().message();
    }
  });
  ApiClient uploader(server_->base_url(), server_->api_key());
  for (int round = 0; round < kRounds; ++round) {
    Json files = Json::array();
    for (int doc = 0; doc < kDocs; ++doc)
      files.push_back(BatchItem(fmt::format("r{}/d{}.md", round, doc), content(round, doc)));
    EXPECT_EQ(uploader.Post("/api/sync/upload-batch", {{"projectId", id}, {"files", files}}).status, 200);
    std::string png = fmt::format("PNG{}", round);
    EXPECT_EQ(
        uploader
            .Multipart("/api/sync/upload",
                       {{"projectId", id}, {"path", fmt::format("r{}.png", round)}, {"hash", Hash(png)}},
                       fmt::format("r{}.png", round), png)
            .status,
        200);
  }
  done = true;
  collector.join();

  auto s = server_->service().storage().Begin();
  ASSERT_OK(s);
  auto referenced = s->ReferencedBlobs();
  ASSERT_OK(referenced);
  EXPECT_EQ(referenced->size(), static_cast<size_t>(kRounds * (kDocs + 1)));
  for (const std::string& hash : *referenced) EXPECT_TRUE(Has(hash)) << hash;
}

// Whether the caller may write is settled before any content is stored.
TEST_F(SharedProjectTest, ARefusedUploadStoresNoContent) {
  owner_->SetSyncToken("owner-pass");
  grantee_->SetSyncToken("grantee-pass");
  struct Case {
    const char* name;
    bool lock_held;
    const char* path;
  };
  for (const Case& c : {Case{"outside the granted folders", false, "Secrets/new.md"},
                        Case{"while the owner's pass holds the lock", true, "Library/NPCs/new.md"},
                        Case{"binary outside the granted folders", false, "Secrets/new.png"},
                        Case{"binary while the lock is held", true, "Library/NPCs/new.png"}}) {
    if (c.lock_held) {
      ASSERT_EQ(owner_
                    ->Post("/api/sync/diff",
                           {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm-pc"}})
                    .status,
                200);
    }
    const std::string content = std::string("refused: ") + c.name;
    std::string path = c.path;
    ApiAnswer a =
        path.ends_with(".png")
            ? grantee_->Multipart("/api/sync/upload",
                                  {{"projectId", id_}, {"path", path}, {"hash", Hash(content)}}, "new.png",
                                  content)
            : grantee_->Post("/api/sync/upload-batch",
                             {{"projectId", id_},
                              {"files", {{{"path", path}, {"hash", Hash(content)}, {"content", content}}}}});
    EXPECT_EQ(a.status, c.lock_held ? 409 : 403) << c.name << ": " << a.raw;
    auto has = server_->service().blobs().Has(Hash(content));
    ASSERT_OK(has);
    EXPECT_FALSE(*has) << c.name;
    if (c.lock_held) {
      ASSERT_EQ(owner_->Post("/api/sync/release", {{"projectId", id_}}).status, 200);
    }
  }
}

}  // namespace
}  // namespace vq::server
