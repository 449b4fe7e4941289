// The sync lock over real HTTP: it belongs to the holder and the sync token of the pass that took
// it, and nobody else writes to the project, renews the lock or releases it while it is live.
#include "server/sync_lock.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "platform/crypto.h"
#include "testsupport/shared_project_fixture.h"
#include "testsupport/api_client.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using testing::ApiAnswer;
using testing::ApiClient;

std::string Hash(std::string_view s) { return platform::Sha256Hex(s); }

// A request of the table below: an endpoint and the body the test sends to it.
struct Call {
  const char* name;
  const char* path;
  // For a multipart call Send reads just "projectId" from this body; the rest of the form is fixed
  // there.
  Json body;
  bool multipart = false;
};

// Posts the body as JSON, or builds a form upload when the call is marked multipart. The form's
// hash is computed from the same four bytes it sends, "PNG2", so hash and content agree and a
// refusal cannot come from a mismatch between them.
ApiAnswer Send(ApiClient& client, const Call& call) {
  if (!call.multipart) return client.Post(call.path, call.body);
  return client.Multipart(call.path,
                          {{"projectId", call.body["projectId"].get<std::string>()},
                           {"path", "art/new.png"},
                           {"hash", Hash("PNG2")}},
                          "new.png", "PNG2");
}

// A service on a fake clock with the project "P": a.md, b.md and art/map.png, held by "pc-1"
// with the sync token of `holder_`. `other_` is the same account with another token, as a
// second sync client of the same user would be.
class SyncLockTest : public ::testing::Test {
 protected:
  // Each test starts with the lock held: the diff takes it and yields the project id that the
  // later requests need, and none of the requests here asks for a release.
  void SetUp() override {
    testing::TestServerOptions options;
    // The service reads its time from here, so a test lets a lock run out by advancing the clock
    // instead of sleeping.
    options.clock = &clock_;
    auto started = testing::TestServer::Start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    // The tokens are fixed strings because a test compares the stored token hash with the hash of
    // this one.
    holder_ = Client("11111111-1111-4111-8111-111111111111");
    other_ = Client("22222222-2222-4222-8222-222222222222");
    tokenless_ = Client("");

    // Naming a holder in the diff is what asks for the lock, and "locked" in the answer confirms
    // it. Files() sends the same request without a holder and leaves the lock alone.
    ApiAnswer diff =
        holder_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-1"}});
    ASSERT_EQ(diff.status, 200) << diff.raw;
    ASSERT_TRUE(diff.body["locked"].get<bool>());
    id_ = diff.body["projectId"];
    ApiAnswer up = holder_->Post("/api/sync/upload-batch",
                                 {{"projectId", id_},
                                  {"files", {BatchItem("a.md", "# A\n"), BatchItem("b.md", "# B\n")}},
                                  {"deviceId", "pc-1"}});
    ASSERT_EQ(up.status, 200) << up.raw;
    ApiAnswer png = holder_->Multipart("/api/sync/upload",
                                       {{"projectId", id_}, {"path", "art/map.png"}, {"hash", Hash("PNG")}},
                                       "map.png", "PNG");
    ASSERT_EQ(png.status, 200) << png.raw;
    // A large upload the holder has sent but not finalized yet.
    ApiAnswer pre = holder_->Post(
        "/api/sync/presign-upload",
        {{"projectId", id_}, {"path", "maps/world.pdf"}, {"hash", Hash("PDF")}, {"sizeBytes", 3}});
    ASSERT_EQ(pre.status, 200) << pre.raw;
    // Kept for the finalize calls. The refused ones must leave this upload usable, which a test
    // checks by finalizing it afterwards as the holder.
    upload_id_ = pre.body["uploadId"];
    // A plain HTTP client with neither API key nor sync token sends the bytes: the address from
    // the presign answer is enough for the PUT. The three bytes match the announced sizeBytes of 3
    // and the announced hash.
    httplib::Client storage(server_->base_url());
    auto put =
        storage.Put(pre.body["uploadUrl"].get<std::string>().c_str(), "PDF", "application/octet-stream");
    ASSERT_TRUE(put && put->status == 200);
  }

  // All clients made here share the server's one API key, so they differ in nothing but the sync
  // token.
  std::unique_ptr<ApiClient> Client(const std::string& token) {
    auto client = std::make_unique<ApiClient>(server_->base_url(), server_->api_key());
    client->SetSyncToken(token);
    return client;
  }

  // Every request that writes, renews or releases, as a client other than the holder would send it.
  std::vector<Call> Writes() const {
    // The order matters where the calls succeed. The download reads a.md before the delete removes
    // it, and the release comes first, where the holder's test can skip it and send its own at the
    // end. Bodies with "release" set also check that a refused request does not give up the lock
    // on its way out. Call this after SetUp, since the bodies copy id_ and upload_id_.
    return {
        {"release", "/api/sync/release", {{"projectId", id_}}},
        {"renew under the holder's label",
         "/api/sync/acquire",
         {{"projectName", "P"}, {"projectId", id_}, {"holder", "pc-1"}, {"renewOnly", true}}},
        {"full diff under the holder's label",
         "/api/sync/diff",
         {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-1"}}},
        {"upload-batch",
         "/api/sync/upload-batch",
         {{"projectId", id_}, {"files", {BatchItem("c.md", "# C\n")}}, {"release", true}}},
        {"upload", "/api/sync/upload", {{"projectId", id_}}, true},
        {"presign-upload",
         "/api/sync/presign-upload",
         {{"projectId", id_},
          {"path", "maps/other.pdf"},
          {"hash", Hash("X")},
          {"sizeBytes", 1},
          {"release", true}}},
        {"finalize-upload",
         "/api/sync/finalize-upload",
         {{"projectId", id_}, {"path", "maps/world.pdf"}, {"uploadId", upload_id_}}},
        {"download with release",
         "/api/sync/download",
         {{"projectId", id_}, {"paths", {"a.md"}}, {"release", true}}},
        {"delete", "/api/sync/delete", {{"projectId", id_}, {"paths", {"a.md"}}, {"release", true}}},
        {"move",
         "/api/sync/move",
         {{"projectId", id_}, {"moves", {{{"from", "b.md"}, {"to", "z.md"}}}}, {"release", true}}},
    };
  }

  // The project's entries as (path, hash), seen by a probe.
  Json Files() {
    // Without a "holder" the diff takes no lock and is answered even while another client holds
    // one, so the tests can look at the files at any point.
    ApiAnswer a = tokenless_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}});
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["serverFiles"];
  }

  // Reads the lock row straight from storage, so that looking at it sends no request that could
  // change it. The result is empty both when there is no row and when the read fails; the failed
  // read is also recorded as a test failure.
  std::optional<LockRow> Lock() {
    auto s = server_->service().storage().Begin();
    EXPECT_TRUE(s.ok());
    if (!s.ok()) return std::nullopt;
    auto lock = s->GetLock(id_);
    EXPECT_TRUE(lock.ok());
    return lock.ok() ? *lock : std::nullopt;
  }

  // Declared before the server, which holds its address: members are destroyed in reverse order,
  // so the clock outlives the server.
  FakeClock clock_;
  std::unique_ptr<testing::TestServer> server_;
  std::unique_ptr<ApiClient> holder_, other_, tokenless_;
  std::string id_;
  std::string upload_id_;
};

// Sends each call of the table twice, once with a different token and once with the empty one. The
// renewal and the full diff even name "pc-1" as holder, so their refusal shows that the label
// proves nothing and the token decides.
TEST_F(SyncLockTest, AnotherClientCannotWriteRenewOrReleaseWhileTheLockIsHeld) {
  const Json before = Files();
  for (ApiClient* client : {other_.get(), tokenless_.get()}) {
    for (const Call& call : Writes()) {
      ApiAnswer a = Send(*client, call);
      EXPECT_EQ(a.status, 409) << call.name << ": " << a.raw;
      EXPECT_EQ(a.body.value("error", ""), "sync_in_progress") << call.name;
      EXPECT_EQ(a.body.value("holder", ""), "pc-1") << call.name;
      // The lock is read again after each call, so a loss is pinned on the request that caused it.
      // The test stops there, because the later calls would no longer meet a held lock.
      std::optional<LockRow> lock = Lock();
      ASSERT_TRUE(lock.has_value()) << call.name << " released the lock";
      EXPECT_EQ(lock->holder, "pc-1") << call.name;
      // The row holds the SHA-256 of the token, not the token itself. An unchanged hash shows that
      // the lock was not handed to the caller under the same label.
      EXPECT_EQ(lock->token_hash, Hash("11111111-1111-4111-8111-111111111111")) << call.name;
    }
  }
  // Compares paths and hashes together, so an added, removed, moved or rewritten file would show.
  EXPECT_EQ(Files(), before);
  // The refused finalize left the upload to its holder.
  ApiAnswer fin = holder_->Post("/api/sync/finalize-upload",
                                {{"projectId", id_}, {"path", "maps/world.pdf"}, {"uploadId", upload_id_}});
  EXPECT_EQ(fin.status, 200) << fin.raw;
}

TEST_F(SyncLockTest, TheHolderWritesRenewsAndReleasesWithItsToken) {
  // Half of the 60-second lease. The lock is still live, and a renewal can now be told apart:
  // without one it would end 30 seconds from here, with one 60 seconds from here.
  clock_.Advance(std::chrono::seconds(30));
  for (const Call& call : Writes()) {
    if (std::string_view(call.path) == "/api/sync/release") continue;  // last, below
    Json body = call.body;
    // Without this the first call carrying "release" would give up the lock, and those after it
    // would no longer be tested as the holder's.
    body.erase("release");
    ApiAnswer a = Send(*holder_, {call.name, call.path, body, call.multipart});
    EXPECT_EQ(a.status, 200) << call.name << ": " << a.raw;
  }
  std::optional<LockRow> renewed = Lock();
  ASSERT_TRUE(renewed.has_value());
  // The clock stands still during the loop, so a renewal made by one of its calls ends exactly
  // 60,000 ms after the current time.
  EXPECT_EQ(renewed->expires_ms, UnixMillis(clock_.Now()) + 60'000);
  Json files = Files();
  // The quotes are part of the search text, so it matches a whole JSON string and not a longer
  // path that happens to end in a.md.
  EXPECT_EQ(files.dump().find("\"a.md\""), std::string::npos) << "a.md was not deleted";
  EXPECT_NE(files.dump().find("\"z.md\""), std::string::npos) << "b.md was not moved";

  EXPECT_EQ(holder_->Post("/api/sync/release", {{"projectId", id_}}).status, 200);
  EXPECT_FALSE(Lock().has_value());
  // A heartbeat that ticks after its pass released the lock does not take it again.
  ApiAnswer late_renew = holder_->Post(
      "/api/sync/acquire", {{"projectName", "P"}, {"projectId", id_}, {"holder", "pc-1"}, {"renewOnly", true}});
  // The refusal carries the same error code as a lock held by someone else, although nobody holds
  // this one now.
  EXPECT_EQ(late_renew.status, 409) << late_renew.raw;
  EXPECT_EQ(late_renew.body.value("error", ""), "sync_in_progress");
  EXPECT_FALSE(Lock().has_value());
  // The released project can be taken at once by another token under another label; the clock has
  // not moved since the release.
  EXPECT_EQ(
      other_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-2"}})
          .status,
      200);
}

// Without a lock no token is asked for. The first call of the table is a release, so this also
// shows that releasing a project nobody holds succeeds, as do writes with "release" set when there
// is nothing to release.
TEST_F(SyncLockTest, AProjectNobodyHoldsTakesWritesWithoutAToken) {
  ASSERT_EQ(holder_->Post("/api/sync/release", {{"projectId", id_}}).status, 200);
  for (const Call& call : Writes()) {
    // The path is a plain character pointer, so it is wrapped in a string_view to compare the text
    // and not the address.
    if (std::string_view(call.path) == "/api/sync/diff" ||
        std::string_view(call.path) == "/api/sync/acquire") {
      continue;  // these take a lock
    }
    ApiAnswer a = Send(*tokenless_, call);
    EXPECT_EQ(a.status, 200) << call.name << ": " << a.raw;
  }
}

TEST_F(SyncLockTest, AnExpiredLockIsFreeForAnotherPass) {
  // One second past the 60-second lease, with no renewal in between.
  clock_.Advance(std::chrono::seconds(61));
  // The expired lock does not block a write from another token, even before that client takes the
  // lock for itself.
  EXPECT_EQ(
      other_->Post("/api/sync/upload-batch", {{"projectId", id_}, {"files", {BatchItem("c.md", "# C\n")}}})
          .status,
      200);
  ApiAnswer taken =
      other_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-2"}});
  ASSERT_EQ(taken.status, 200) << taken.raw;
  EXPECT_TRUE(taken.body["locked"].get<bool>());
  // The first pass's token no longer holds anything.
  ApiAnswer late =
      holder_->Post("/api/sync/delete", {{"projectId", id_}, {"paths", {"a.md"}}, {"release", true}});
  EXPECT_EQ(late.status, 409) << late.raw;
  // The refusal names the new holder, which shows that the late request met the second pass's lock
  // and not what was left of its own. Its "release" flag must not free that lock either.
  EXPECT_EQ(late.body.value("holder", ""), "pc-2");
}

// The same rule between the two parties of a shared project, each with its own token.
TEST_F(SharedProjectTest, AGranteeCannotBreakTheOwnersLock) {
  owner_->SetSyncToken("owner-pass");
  grantee_->SetSyncToken("grantee-pass");
  ApiAnswer diff = owner_->Post("/api/sync/diff",
                                {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm-pc"}});
  ASSERT_EQ(diff.status, 200) << diff.raw;
  const Json before = OwnerFiles();
  // The release comes first: had it worked, the writes after it would no longer meet the owner's
  // lock and their checks would fail too.
  const Call calls[] = {
      {"release", "/api/sync/release", {{"projectId", id_}}},
      {"upload-batch",
       "/api/sync/upload-batch",
       {{"projectId", id_}, {"files", {BatchItem("Library/NPCs/new.md", "# New\n")}}, {"release", true}}},
      {"delete",
       "/api/sync/delete",
       {{"projectId", id_}, {"paths", {"Library/NPCs/tanner.md"}}, {"release", true}}},
      {"move",
       "/api/sync/move",
       {{"projectId", id_}, {"moves", {{{"from", "Library/NPCs/tanner.md"}, {"to", "Library/NPCs/t.md"}}}}}},
  };
  for (const Call& call : calls) {
    ApiAnswer a = grantee_->Post(call.path, call.body);
    EXPECT_EQ(a.status, 409) << call.name << ": " << a.raw;
    // Checking the holder as well as the status ties the refusal to the lock; a request turned
    // down for another reason would not name "gm-pc".
    EXPECT_EQ(a.body.value("holder", ""), "gm-pc") << call.name;
  }
  EXPECT_EQ(OwnerFiles(), before);
  // A diff that names a holder asks for the lock itself. Its refusal after all the attempts above
  // shows that the owner still has it.
  ApiAnswer still = grantee_->Post(
      "/api/sync/diff",
      {{"projectName", "@gm/Keep"}, {"projectId", id_}, {"files", Json::array()}, {"holder", "pc"}});
  EXPECT_EQ(still.status, 409) << still.raw;
}

}  // namespace
}  // namespace vq::server
