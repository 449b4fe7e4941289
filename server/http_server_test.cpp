/*
 * Runs a real server for each test and checks, over HTTP, what the sync endpoints and the storage
 * addresses answer and what they leave behind. A test usually starts with a diff that names a
 * holder, which creates the project and takes its lock, and passes the returned project id to the
 * requests that follow. Effects are then checked from two sides: by later requests, such as a diff
 * without a holder or a download, and by reading version rows straight from the service's storage.
 * Derived fixtures start the server with a clock the test moves by hand or a file system it can
 * make fail.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include "base/json_text.h"
#include "platform/crypto.h"
#include "protocol/sync_wire.h"
#include "testsupport/api_client.h"
#include "testsupport/fault_fs.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using testing::TestServer;
using testing::TestServerOptions;

using Answer = testing::ApiAnswer;

// The service's API client with the requests these tests repeat.
class Api : public testing::ApiClient {
 public:
  using ApiClient::ApiClient;

  // A multipart upload of the text fields and a "file" part.
  Answer Multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& file_name, const std::string& content) {
    // This method hides the inherited one of the same name, so the call has to name the base
    // class; unqualified it would find only the three-argument version.
    return ApiClient::Multipart("/api/sync/upload", fields, file_name, content);
  }

  // A full diff holding the lock as `holder`; returns the project id.
  std::string Sync(const std::string& name, const std::string& holder) {
    // The holder is what makes this a full diff: it creates a missing project and takes the lock.
    // Without a holder the same request is a probe, which answers 404 for an unknown project and
    // locks nothing.
    Answer a = Post("/api/sync/diff", {{"projectName", name}, {"files", Json::array()}, {"holder", holder}});
    // The ASSERT_ macros need a function returning void, so a failure here is only recorded and
    // the test goes on with an empty id when the answer carries none.
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body.value("projectId", "");
  }

  // Uploads one text file as a batch of one. The hash is computed from the content, so the two
  // always agree. No deviceId is sent, which is why these uploads go through while "pc-1" holds
  // the lock; a batch naming another device would get 409.
  Answer Upload(const std::string& project, const std::string& path, const std::string& content,
                const std::string& base = "", bool known_conflict = false) {
    Json item = {{"path", path}, {"hash", platform::Sha256Hex(content)}, {"content", content}};
    // An empty base means that none is declared, so the field is left out instead of being sent
    // empty; knownConflict is likewise sent only when set.
    if (!base.empty()) item["baseHash"] = base;
    if (known_conflict) item["knownConflict"] = true;
    return Post("/api/sync/upload-batch", {{"projectId", project}, {"files", Json::array({item})}});
  }

  // A plain multipart upload of a small binary.
  Answer UploadBinary(const std::string& project, const std::string& path, const std::string& content) {
    // The part's file name is the last path segment: "img/b.webp" gives "b.webp". For a path
    // without a slash, rfind returns npos and npos + 1 wraps to 0, so "i.gif" is kept whole.
    return Multipart({{"projectId", project}, {"path", path}, {"hash", platform::Sha256Hex(content)}},
                     path.substr(path.rfind('/') + 1), content);
  }

  // Lists the project's entries with a probe, so it can be called between steps without taking the
  // lock or disturbing its holder. The result is a JSON null, not an empty array, when the project
  // has no entries; loops over it then simply do nothing.
  Json ServerFiles(const std::string& name) {
    Answer a = Post("/api/sync/diff", {{"projectName", name}, {"files", Json::array()}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body["serverFiles"];
  }

  // Fetches one file's current text. A path the server does not know is left out of the answer, so
  // an empty list is turned into a marker that cannot be confused with a file whose content is
  // empty.
  std::string DownloadText(const std::string& project, const std::string& path) {
    Answer a = Post("/api/sync/download", {{"projectId", project}, {"paths", {path}}});
    EXPECT_EQ(a.status, 200);
    if (a.body["files"].empty()) return "<missing>";
    return a.body["files"][0].value("content", "");
  }
};

// Expected hashes are computed on the test's side, so comparing them with an answer checks the
// server's hash against the real bytes.
std::string Hash(std::string_view s) { return platform::Sha256Hex(s); }

// Looks an entry up by its exact path, letter case included. The pointer refers into the given
// list, so a caller that keeps it must first store the list in a variable; a temporary list is
// good only for a check within the same expression. Null means the path is not listed.
const Json* FindEntry(const Json& files, const std::string& path) {
  for (const Json& f : files) {
    if (f.value("path", "") == path) return &f;
  }
  return nullptr;
}

// GoogleTest builds a new fixture object for each test, so projects, locks and history do not
// carry over from one test to the next.
class ServerTest : public ::testing::Test {
 protected:
  // Starting is split from SetUp so that a derived fixture can override SetUp, fill in its own
  // options and call StartWith once, without first starting a default server.
  void SetUp() override { StartWith({}); }
  void StartWith(TestServerOptions options) {
    auto started = TestServer::Start(std::move(options));
    // A fatal failure here leaves only StartWith, but as it happens during SetUp GoogleTest then
    // skips the test body, so tests can use server_ and api_ without checking them.
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    api_ = std::make_unique<Api>(server_->base_url(), server_->api_key());
  }
  // The versions of a file as (hash, needs review), oldest first.
  std::vector<VersionRow> Versions(const std::string& file_id) {
    // The list of server files shows only current entries, so history is read from storage
    // directly. This also works for a file that has been deleted, as long as the test kept its id.
    auto s = server_->service().storage().Begin();
    EXPECT_TRUE(s.ok());
    auto v = s->Versions(file_id);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::vector<VersionRow>{};
  }

  // Members are destroyed in reverse order, so the client goes before the server it talks to.
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<Api> api_;
};

// Tries a read and a write with an empty key and with an unknown one. The fixture's own key is
// tried last, so the refusals cannot come from a server that turns everybody away.
TEST_F(ServerTest, RequestsWithoutAValidKeyAreUnauthorized) {
  for (std::string key : {"", "tk_not-a-key"}) {
    Api anon(server_->base_url(), key);
    Answer a = anon.Get("/api/sync/projects");
    EXPECT_EQ(a.status, 401) << key;
    EXPECT_FALSE(a.body.value("error", "").empty()) << a.body.dump();
    a = anon.Post("/api/sync/diff", {{"projectName", "x"}, {"files", Json::array()}, {"holder", "h"}});
    EXPECT_EQ(a.status, 401);
  }
  EXPECT_EQ(api_->Get("/api/sync/projects").status, 200);
}

TEST_F(ServerTest, ProbeOfUnknownProjectIsNotFoundAndCreatesNothing) {
  Answer a = api_->Post("/api/sync/diff", {{"projectName", "Dragons"}, {"files", Json::array()}});
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, Json({{"error", "Project not found"}}));
  // An account without projects gets a null list, not an empty array. This would fail if the probe
  // had created "Dragons" before answering 404.
  EXPECT_TRUE(api_->Get("/api/sync/projects").body["projects"].is_null());
}

// Follows one file from announced to stored. The first diff offers a.md, which the server lacks,
// so it is listed as needed; after the upload the same hash and size count as one unchanged file
// and the needed list becomes null.
TEST_F(ServerTest, FullDiffCreatesTheProjectLocksAndDescribesIt) {
  Answer a = api_->Post("/api/sync/diff", {{"projectName", "Dragons"},
                                           {"files", {{{"path", "a.md"}, {"hash", Hash("x")}, {"size", 1}}}},
                                           {"holder", "pc-1"}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  std::string id = a.body["projectId"];
  EXPECT_FALSE(id.empty());
  EXPECT_TRUE(a.body["locked"].get<bool>());
  EXPECT_FALSE(a.body["expiresAt"].get<std::string>().empty());
  EXPECT_EQ(a.body["projectName"], "Dragons");
  EXPECT_EQ(a.body["owner"]["slug"], "gm");
  EXPECT_EQ(a.body["needed"], Json::parse(R"([{"path":"a.md"}])"));

  api_->Upload(id, "a.md", "x");
  // The same name in another letter case, the owner reference and the bound id all reach it.
  for (Json probe : {Json{{"projectName", "dragons"}}, Json{{"projectName", "@gm/Dragons"}},
                     Json{{"projectName", "renamed folder"}, {"projectId", id}}}) {
    probe["files"] = Json::parse(R"([{"path":"a.md","hash":")" + Hash("x") + R"(","size":1}])");
    Answer p = api_->Post("/api/sync/diff", probe);
    ASSERT_EQ(p.status, 200) << probe.dump();
    EXPECT_EQ(p.body["projectId"], id);
    // The probes name no holder, so "locked" is false for them even though pc-1 has held the lock
    // since the first diff.
    EXPECT_FALSE(p.body["locked"].get<bool>());
    EXPECT_EQ(p.body["unchanged"], 1);
    EXPECT_TRUE(p.body["needed"].is_null());
    ASSERT_EQ(p.body["serverFiles"].size(), 1u);
    EXPECT_EQ(p.body["serverFiles"][0]["contentHash"], Hash("x"));
    EXPECT_EQ(p.body["serverFiles"][0]["sizeBytes"], 1);
  }
  EXPECT_EQ(api_->Post("/api/sync/diff", {{"projectName", "@someone/Dragons"}, {"files", Json::array()}}).status, 404);
  // A bound project id outweighs the name: "Dragons" exists, but the id does not, so the answer is
  // 409 project_unavailable. Falling back to the name would attach the client to a project it was
  // not bound to. An unknown owner in the name is a plain 404.
  Answer gone = api_->Post("/api/sync/diff", {{"projectName", "Dragons"}, {"projectId", "0123abcd"}, {"files", Json::array()}});
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(gone.body["error"], "project_unavailable");
}

TEST_F(ServerTest, TheDiffAnswerIsTheWireRecordsOwnEncoding) {
  // The service writes the answer's server list as it reads the database; the whole text must
  // still be exactly what the record the client decodes would encode to, whatever is empty.
  std::string id = api_->Sync("Encoded", "pc-1");
  // Decodes the answer into the wire record and encodes it again. Comparing raw text instead of
  // parsed JSON also catches differences in field order, in omitted fields and between null and
  // empty lists. The ASSERT_ macros return from the lambda only, so a failed first call does not
  // end the test.
  auto same_as_record = [&](const Json& request) {
    Answer a = api_->Post("/api/sync/diff", request);
    ASSERT_EQ(a.status, 200) << a.raw;
    auto record = DecodeJsonText<protocol::DiffResponse>(a.raw);
    ASSERT_TRUE(record.ok()) << record.error().message();
    EXPECT_EQ(EncodeJsonText(*record), a.raw);
  };
  same_as_record({{"projectName", "Encoded"}, {"files", Json::array()}});  // no entries: null list
  api_->Upload(id, "npcs/anna.md", "anna");
  api_->Upload(id, "npcs/bob.md", "bob");
  // Adds a tombstone and an empty folder, so that the server list holds entries of other shapes
  // than a plain document: a tombstone carries a rejection reason, a folder has no size.
  ASSERT_EQ(api_->Post("/api/sync/upload-batch",
                       {{"projectId", id},
                        {"files", Json::array()},
                        {"tombstones",
                         {{{"path", "maps/huge.png"}, {"hash", Hash("huge")}, {"size", 60000000}, {"reason", "too_large"}}}},
                        {"folders", {"Empty/"}}})
                .status,
            200);
  ASSERT_EQ(api_->Post("/api/sync/delete", {{"projectId", id}, {"paths", {"npcs/bob.md"}}}).status, 200);
  // The request is built to fill many parts of the answer at once: anna.md matches the server,
  // bob.md was deleted there with the same hash, new.md is unknown and so needed, and the holder
  // brings in the lock fields.
  same_as_record({{"projectName", "Encoded"},
                  {"files",
                   {{{"path", "npcs/anna.md"}, {"hash", Hash("anna")}, {"size", 4}},
                    {{"path", "npcs/bob.md"}, {"hash", Hash("bob")}, {"size", 3}},
                    {{"path", "new.md"}, {"hash", Hash("new")}, {"size", 3}}}},
                  {"bases", {{{"path", "npcs/anna.md"}, {"contentHash", Hash("anna")}}}},
                  {"holder", "pc-1"}});
}

// Another account's project id gets the same 404 as an id that does not exist, so the answer does
// not reveal that the project is there.
TEST_F(ServerTest, ProjectsOfOtherAccountsAreNotFound) {
  std::string id = api_->Sync("Mine", "pc-1");
  auto key = server_->AddAccount("other@example.com");
  ASSERT_TRUE(key.ok());
  Api other(server_->base_url(), *key);
  EXPECT_EQ(other.Get("/api/sync/check?projectId=" + id).status, 404);
  EXPECT_EQ(other.Post("/api/sync/download", {{"projectId", id}, {"paths", Json::array()}}).status, 404);
  EXPECT_EQ(other.Upload(id, "a.md", "x").status, 404);
  // Its own project of the same name is a different one.
  EXPECT_NE(other.Sync("Mine", "pc-2"), id);
}

TEST_F(ServerTest, UnknownProjectsAreNotFoundOnEveryEndpoint) {
  // The account gets one real project, so the 404s below are about the name or id asked for and
  // not about an empty account. The last checks also need a project that exists.
  api_->Sync("P", "pc-1");
  struct Case {
    const char* path;
    Json body;
  };
  // Apart from the project, the requests are well formed, and several carry empty lists. The
  // project must therefore be looked up even when there is nothing else to do, and before the
  // unknown upload id "abc" is judged.
  const Case cases[] = {
      {"/api/sync/acquire", {{"projectName", "Nope"}, {"holder", "pc-1"}, {"renewOnly", true}}},
      {"/api/sync/release", {{"projectId", "nope"}}},
      {"/api/sync/upload-batch", {{"projectId", "nope"}, {"files", Json::array()}}},
      {"/api/sync/presign-upload", {{"projectId", "nope"}, {"path", "a.png"}, {"hash", Hash("")}, {"sizeBytes", 5000000}}},
      {"/api/sync/finalize-upload", {{"projectId", "nope"}, {"path", "a.png"}, {"uploadId", "abc"}}},
      {"/api/sync/download", {{"projectId", "nope"}, {"paths", Json::array()}}},
      {"/api/sync/delete", {{"projectId", "nope"}, {"paths", {"a.md"}}}},
      {"/api/sync/move", {{"projectId", "nope"}, {"moves", Json::array()}}},
      {"/api/sync/delete-project", {{"projectName", "Nope"}}},
  };
  for (const Case& c : cases) {
    Answer a = api_->Post(c.path, c.body);
    EXPECT_EQ(a.status, 404) << c.path;
    EXPECT_EQ(a.body, Json({{"error", "Project not found"}})) << c.path;
  }
  // Project P exists, so the missing holder is the only reason left for refusing this request: 400
  // instead of 404.
  Answer no_holder = api_->Post("/api/sync/acquire", {{"projectName", "P"}});
  EXPECT_EQ(no_holder.status, 400);
  // A field of the wrong JSON type is refused with a message naming the field, instead of being
  // converted or taken as missing.
  Answer wrong_type = api_->Post("/api/sync/delete", {{"projectId", 7}, {"paths", Json::array()}});
  EXPECT_EQ(wrong_type.status, 400);
  EXPECT_NE(wrong_type.body.value("error", "").find("projectId"), std::string::npos) << wrong_type.body.dump();
}

class LockTest : public ServerTest {
 protected:
  void SetUp() override {
    TestServerOptions options;
    // The server reads time from this clock, so a lock expires only when the test advances it and
    // the remaining times can be compared exactly.
    options.clock = &clock_;
    StartWith(std::move(options));
  }
  FakeClock clock_;
};

// The lock lasts 60 s from when it was taken or last renewed. On the test's clock it is taken at 0
// s, renewed at 50 s and therefore runs to 110 s: pc-2 is refused at 0 s and at 100 s, and gets in
// at 111 s.
TEST_F(LockTest, SecondHolderIsRefusedUntilReleaseOrExpiry) {
  std::string id = api_->Sync("P", "pc-1");
  Json diff2 = {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-2"}};
  Answer busy = api_->Post("/api/sync/diff", diff2);
  ASSERT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body["error"], "sync_in_progress");
  EXPECT_EQ(busy.body["holder"], "pc-1");
  EXPECT_EQ(busy.body["retryAfterMs"], 60000);
  // A probe is answered and takes nothing; the holder itself may diff again.
  EXPECT_EQ(api_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}}).status, 200);
  EXPECT_EQ(api_->Sync("P", "pc-1"), id);

  // Renewal extends the lock: 50 s, renew, 50 s later it still holds.
  clock_.Advance(std::chrono::seconds(50));
  Answer renew = api_->Post("/api/sync/acquire", {{"projectName", "P"}, {"projectId", id}, {"holder", "pc-1"}, {"renewOnly", true}});
  EXPECT_EQ(renew.status, 200);
  EXPECT_EQ(renew.body["projectId"], id);
  clock_.Advance(std::chrono::seconds(50));
  busy = api_->Post("/api/sync/diff", diff2);
  EXPECT_EQ(busy.status, 409);
  // Renewed at 50 s, the lock ends at 110 s; the clock stands at 100 s, so 10 s are left. Had the
  // renewal not counted, the lock would have run out at 60 s and this diff would have succeeded.
  EXPECT_EQ(busy.body["retryAfterMs"], 10000);
  Answer other_renew = api_->Post("/api/sync/acquire", {{"projectName", "P"}, {"projectId", id}, {"holder", "pc-2"}, {"renewOnly", true}});
  EXPECT_EQ(other_renew.status, 409);

  // After expiry the lock is free.
  clock_.Advance(std::chrono::seconds(11));
  EXPECT_EQ(api_->Post("/api/sync/diff", diff2).status, 200);
  // Explicit release frees it at once.
  EXPECT_EQ(api_->Post("/api/sync/release", {{"projectId", id}}).status, 200);
  // The clock has not moved since pc-2 took the lock, so only the release can have let pc-1 back
  // in. The release names just the project, not a holder.
  EXPECT_EQ(api_->Sync("P", "pc-1"), id);
}

TEST_F(LockTest, ReleaseFlagFreesTheLockAfterTheRequest) {
  std::string id = api_->Sync("P", "pc-1");
  Json diff2 = {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-2"}};
  struct Case {
    const char* path;
    Json body;
  };
  // Each request has nothing to do except release the lock, so the flag must be honoured even with
  // empty lists. Two of them name the device and two do not; both forms free the lock.
  const Case cases[] = {
      {"/api/sync/upload-batch", {{"projectId", id}, {"files", Json::array()}, {"deviceId", "pc-1"}, {"release", true}}},
      {"/api/sync/download", {{"projectId", id}, {"paths", Json::array()}, {"release", true}, {"deviceId", "pc-1"}}},
      {"/api/sync/delete", {{"projectId", id}, {"paths", Json::array()}, {"release", true}}},
      {"/api/sync/move", {{"projectId", id}, {"moves", Json::array()}, {"release", true}}},
  };
  for (const Case& c : cases) {
    api_->Sync("P", "pc-1");
    // Shows that the lock is really held before the request; without this check, the success of
    // the same diff afterwards would prove nothing.
    ASSERT_EQ(api_->Post("/api/sync/diff", diff2).status, 409) << c.path;
    Answer a = api_->Post(c.path, c.body);
    ASSERT_EQ(a.status, 200) << c.path << a.body.dump();
    // This diff succeeds by taking the lock for pc-2, so the release at the end of the round is
    // needed; without it the next round's Sync as pc-1 would be refused.
    Answer now = api_->Post("/api/sync/diff", diff2);
    EXPECT_EQ(now.status, 200) << c.path;
    api_->Post("/api/sync/release", {{"projectId", id}});
  }
  // Writes naming another device are refused while the lock is held.
  api_->Sync("P", "pc-1");
  Answer a = api_->Post("/api/sync/upload-batch", {{"projectId", id}, {"files", Json::array()}, {"deviceId", "pc-2"}});
  EXPECT_EQ(a.status, 409);
}

// A service whose blob store works through a file system the test can make fail.
class BlobFaultTest : public ServerTest {
 protected:
  // The blob store gets a file system owned by the test. It behaves normally while a test seeds
  // its data and fails only between FailOn and ClearFaults.
  void SetUp() override {
    TestServerOptions options;
    options.service.blob_fs = &fs_;
    StartWith(std::move(options));
  }
  // Members of a derived class are destroyed before those of its base, so fs_ would be gone while
  // server_ still used it. Dropping the server here ends its use of fs_ first.
  void TearDown() override { server_.reset(); }
  testing::FaultFs fs_;
};

// Settling a stale upload needs the content of its base. A base the server never held leads to a
// conflict that the upload wins, so a failed look at the blob must not pass for an absent one: the
// request has to fail with 500, add no version and leave the server copy as it was.
TEST_F(BlobFaultTest, ABlobThatCannotBeLookedAtFailsTheUploadInsteadOfSettlingAConflict) {
  std::string id = api_->Sync("P", "pc-1");
  const std::string base = "# Title\nintro\n";
  Answer first = api_->Upload(id, "doc.md", base);
  ASSERT_EQ(first.status, 200) << first.raw;
  std::string file_id = first.body["stored"][0]["id"];
  ASSERT_EQ(api_->Upload(id, "doc.md", base + "server\n", Hash(base)).status, 200);
  // Counted after the second upload, so the seeded history is included and an extra row can come
  // only from the failing request.
  const size_t versions = Versions(file_id).size();

  fs_.FailOn(testing::FsOp::kStat, Error::New("input/output error"));
  Answer r = api_->Upload(id, "doc.md", "# Title\nmine\n", Hash(base));
  // Cleared before the checks, because the download below reads through the same file system and
  // should show the stored state, not the fault.
  fs_.ClearFaults();
  EXPECT_EQ(r.status, 500) << r.raw;
  EXPECT_NE(r.body.value("error", "").find("input/output error"), std::string::npos) << r.raw;
  EXPECT_EQ(Versions(file_id).size(), versions);
  EXPECT_EQ(api_->DownloadText(id, "doc.md"), base + "server\n");
}

// A batch's rows are recorded only once all of its contents are on stable storage: when they
// cannot be flushed, the batch fails and records none of its documents.
TEST_F(BlobFaultTest, ABatchWhoseContentsCannotBeFlushedRecordsNothing) {
  std::string id = api_->Sync("P", "pc-1");
  // Fails the flush of a file's data in one round and the flush of its folder in the other; an
  // error in either must keep the whole batch from being recorded.
  for (testing::FsOp op : {testing::FsOp::kSync, testing::FsOp::kSyncDir}) {
    SCOPED_TRACE(op == testing::FsOp::kSync ? "file flush" : "folder flush");
    Json files = Json::array();
    for (int i = 0; i < 3; ++i) {
      // The operation's number is part of the text, so the second round has contents of its own.
      // Blobs are read by their hash, and contents repeated from the first round could already be
      // in the store and never reach the failing flush.
      const std::string content = fmt::format("# Note {} of {}\n", i, static_cast<int>(op));
      files.push_back({{"path", fmt::format("n{}-{}.md", static_cast<int>(op), i)},
                       {"hash", Hash(content)},
                       {"content", content}});
    }
    fs_.FailOn(op, Error::New("disk on fire"));
    Answer r = api_->Post("/api/sync/upload-batch", {{"projectId", id}, {"files", files}});
    fs_.ClearFaults();
    EXPECT_EQ(r.status, 500) << r.raw;
    const Json server_files = api_->ServerFiles("P");
    for (const Json& f : files) EXPECT_EQ(FindEntry(server_files, f["path"]), nullptr) << f["path"];
  }
}

// Runs each way an upload can meet the server's copy: same content, current base, mergeable edits,
// clashing edits, and a conflict the client already knows of. For each it checks the answer, the
// resulting copy and the history.
TEST_F(ServerTest, UploadBatchStoresMergesAndSettlesConflicts) {
  std::string id = api_->Sync("P", "pc-1");
  // Blank lines and an unchanged "middle" keep the intro and the end apart, so edits to the two
  // ends can merge cleanly while two edits of the intro line clash.
  const std::string base = "# Title\nintro\n\nmiddle\n\nend\n";

  struct Case {
    const char* name;
    std::string server;  // becomes the server copy first, with the previous copy as its base
    std::string upload;
    bool declare_base;
    bool known_conflict;
    std::string resolution;  // "" when the upload is stored as it is
    std::string want;        // the server's copy afterwards
    bool content_returned;
    bool review;  // the replaced server copy is marked for review
  };
  // In the clean merge the upload changed the intro and the server added a tail, so the result
  // holds both. In the clash both changed the intro line: the upload then wins as a whole, its "MY
  // END" included, and no part of the server's text is mixed in. The replaced copy stays in the
  // history, marked for review.
  const Case cases[] = {
      {"equal content", "", base, true, false, "", base, false, false},
      {"base is current", "", base + "more\n", true, false, "", base + "more\n", false, false},
      {"clean merge", "# Title\nintro\n\nmiddle\n\nend\nserver tail\n", "# Title\nmy intro\n\nmiddle\n\nend\n",
       true, false, "merged", "# Title\nmy intro\n\nmiddle\n\nend\nserver tail\n", true, false},
      {"clash", "# Title\nserver intro\n\nmiddle\n\nend\n", "# Title\nmy intro\n\nmiddle\n\nMY END\n", true, false,
       "conflict", "# Title\nmy intro\n\nmiddle\n\nMY END\n", true, true},
      {"known conflict without base", "server text\n", "my text\n", false, true, "conflict", "my text\n", false,
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case starts from its own document holding `base`.
    std::string path = fmt::format("doc{}.md", n++);
    Answer first = api_->Upload(id, path, base);
    ASSERT_EQ(first.status, 200) << c.name;
    std::string file_id = first.body["stored"][0]["id"];
    if (!c.server.empty()) {
      // The base declared here is the current copy, so this text is stored as it is and makes the
      // original base stale for the upload under test.
      ASSERT_EQ(api_->Upload(id, path, c.server, Hash(base)).status, 200) << c.name;
    }
    // The copy the upload will meet: the server text when the case has one, otherwise the base
    // stored first. The history checks below are made against it.
    const std::string& met = c.server.empty() ? base : c.server;
    size_t before = Versions(file_id).size();
    Answer r = api_->Upload(id, path, c.upload, c.declare_base ? Hash(base) : "", c.known_conflict);
    ASSERT_EQ(r.status, 200) << c.name << r.body.dump();
    EXPECT_EQ(r.body["stored"][0]["id"], file_id) << c.name;
    EXPECT_EQ(api_->DownloadText(id, path), c.want) << c.name;
    if (c.resolution.empty()) {
      EXPECT_TRUE(r.body["reconciled"].is_null()) << c.name << r.body.dump();
    } else {
      ASSERT_EQ(r.body["reconciled"].size(), 1u) << c.name << r.body.dump();
      const Json& rec = r.body["reconciled"][0];
      EXPECT_EQ(rec["resolution"], c.resolution) << c.name;
      // The hash describes the copy the server ended with, not the upload. For the clean merge the
      // two differ, and a client that kept its own hash as the next base would be stale at once.
      EXPECT_EQ(rec["contentHash"], Hash(c.want)) << c.name;
      EXPECT_EQ(rec.contains("content"), c.content_returned) << c.name;
      if (c.content_returned) {
        EXPECT_EQ(rec["content"], c.want) << c.name;
      }
    }
    std::vector<VersionRow> versions = Versions(file_id);
    // A version is added only when the current content changes. With equal content there is one
    // row before and one after; in the clean merge there are two before (base, server text) and
    // three after, and the copy that was met stays at index before - 1.
    ASSERT_EQ(versions.size(), before + (c.want == met ? 0 : 1)) << c.name;
    // The server copy the upload met is in the history, marked for review when it lost.
    EXPECT_EQ(versions[before - 1].hash, Hash(met)) << c.name;
    EXPECT_EQ(versions[before - 1].needs_review, c.review) << c.name;
  }
}

// The declared base matches nothing the server holds, so there is no common text to merge from.
// The upload still becomes the current copy, and the server's text stays as the first version,
// marked for review.
TEST_F(ServerTest, StaleBaseWithoutKnownContentStillKeepsTheServerCopy) {
  std::string id = api_->Sync("P", "pc-1");
  Answer first = api_->Upload(id, "n.md", "server\n");
  std::string file_id = first.body["stored"][0]["id"];
  Answer r = api_->Upload(id, "n.md", "mine\n", Hash("a base this server never held"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["reconciled"][0]["resolution"], "conflict");
  std::vector<VersionRow> v = Versions(file_id);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].hash, Hash("server\n"));
  EXPECT_TRUE(v[0].needs_review);
  EXPECT_EQ(v[1].hash, Hash("mine\n"));
}

// One batch mixes files, a tombstone and folders. The unsupported notes.txt is reported on its own
// and does not fail the batch, while "Intro.MD" shows that the type check ignores the extension's
// letter case.
TEST_F(ServerTest, UploadBatchRecordsTombstonesFoldersAndUnsupportedFiles) {
  std::string id = api_->Sync("P", "pc-1");
  Json req = {{"projectId", id},
              {"files", {{{"path", "notes.txt"}, {"hash", Hash("t")}, {"content", "t"}},
                         {{"path", "Scenes/Intro.MD"}, {"hash", Hash("i")}, {"content", "i"}}}},
              {"deviceId", "pc-1"},
              {"tombstones", {{{"path", "maps/huge.png"}, {"hash", Hash("huge")}, {"size", 60000000}, {"reason", "too_large"}}}},
              {"folders", {"empty/", "Library/NPCs/"}}};
  Answer a = api_->Post("/api/sync/upload-batch", req);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body["unsupported"], Json::parse(R"([{"path":"notes.txt","reason":"unsupported file type"}])"));
  ASSERT_EQ(a.body["stored"].size(), 1u);
  EXPECT_EQ(a.body["stored"][0]["path"], "Scenes/Intro.MD");

  Json files = api_->ServerFiles("P");
  // Four entries: the one stored document, the tombstone and two folders.
  EXPECT_EQ(files.size(), 4u) << files.dump();
  const Json* tomb = FindEntry(files, "maps/huge.png");
  ASSERT_NE(tomb, nullptr);
  EXPECT_EQ((*tomb)["rejectionReason"], "too_large");
  EXPECT_EQ((*tomb)["sizeBytes"], 60000000);
  for (const char* folder : {"empty/", "Library/NPCs/"}) {
    const Json* f = FindEntry(files, folder);
    ASSERT_NE(f, nullptr) << folder;
    // A folder is listed as a path ending in a slash, with the hash of empty content and no size,
    // which tells it apart from a file of zero bytes.
    EXPECT_EQ((*f)["contentHash"], Hash("")) << folder;
    EXPECT_FALSE(f->contains("sizeBytes"));
  }
  EXPECT_EQ(FindEntry(files, "notes.txt"), nullptr);
  // Sending the same again changes nothing.
  std::string before = api_->Get("/api/sync/check?projectId=" + id).body["updatedAt"];
  // Only the tombstone and the folders are sent again. Repeating them must leave updatedAt alone,
  // or a client comparing that value would see a change where there is none.
  req["files"] = Json::array();
  ASSERT_EQ(api_->Post("/api/sync/upload-batch", req).status, 200);
  EXPECT_EQ(api_->Get("/api/sync/check?projectId=" + id).body["updatedAt"], before);
}

TEST_F(ServerTest, NamesWindowsCannotHoldAreStoredUnderSafeNames) {
  std::string id = api_->Sync("P", "pc-1");
  // Takes the name that "Who: What.md" turns into once the colon is gone, so that the batch below
  // has to find a free one and gets "Who What (2).md".
  api_->Upload(id, "npcs/Who What.md", "taken\n");
  Answer a = api_->Post("/api/sync/upload-batch",
                        {{"projectId", id},
                         {"files", {{{"path", "npcs/Who: What.md"}, {"hash", Hash("q")}, {"content", "q"}},
                                    {{"path", "npcs/Plain.md"}, {"hash", Hash("p")}, {"content", "p"}}}},
                         {"folders", {"Odd?/"}}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body["renamed"], Json::parse(R"([{"from":"npcs/Who: What.md","to":"npcs/Who What (2).md"},
                                              {"from":"Odd?/","to":"Odd/"}])"));
  // The stored entry carries the new name, so a client can match it with the "to" of the renamed
  // list; a file whose name needs no change keeps its path.
  EXPECT_EQ(a.body["stored"][0]["path"], "npcs/Who What (2).md");
  EXPECT_EQ(a.body["stored"][1]["path"], "npcs/Plain.md");

  Answer bin = api_->UploadBinary(id, "maps/a|b.png", "img");
  ASSERT_EQ(bin.status, 200);
  EXPECT_EQ(bin.body["renamed"], Json::parse(R"([{"from":"maps/a|b.png","to":"maps/a b.png"}])"));

  Json files = api_->ServerFiles("P");
  for (const char* want : {"npcs/Who What.md", "npcs/Who What (2).md", "npcs/Plain.md", "Odd/", "maps/a b.png"}) {
    EXPECT_NE(FindEntry(files, want), nullptr) << want;
  }
  // Five entries: the document stored first, the two from the batch, the folder and the image. A
  // sixth would mean that an original name had been stored as well.
  EXPECT_EQ(files.size(), 5u);
}

TEST_F(ServerTest, ClientPathsAreChecked) {
  std::string id = api_->Sync("P", "pc-1");
  // Covers an empty path, an absolute one, an empty segment, ".." and "." segments, and two
  // control characters. The explicit length 7 keeps the text after the NUL byte; without it the
  // string would end at "nul" and be an ordinary name.
  const std::string bad_paths[] = {"", "/abs.md", "a//b.md", "../up.md", "a/./b.md", std::string("nul\0.md", 7),
                                   "tab\there.md"};
  for (const std::string& bad : bad_paths) {
    struct Case {
      const char* path;
      Json body;
    };
    // Rebuilt for each path because the bodies contain it. The folder case adds a slash, so the
    // empty path is sent as "/" there. Each endpoint has to check paths itself, including the
    // destination of a move.
    const Case cases[] = {
        {"/api/sync/diff", {{"projectName", "P"}, {"files", {{{"path", bad}, {"hash", Hash("")}, {"size", 0}}}}}},
        {"/api/sync/upload-batch", {{"projectId", id}, {"files", {{{"path", bad}, {"hash", Hash("x")}, {"content", "x"}}}}}},
        {"/api/sync/upload-batch", {{"projectId", id}, {"files", Json::array()}, {"folders", {bad + "/"}}}},
        {"/api/sync/download", {{"projectId", id}, {"paths", {bad}}}},
        {"/api/sync/delete", {{"projectId", id}, {"paths", {bad}}}},
        {"/api/sync/move", {{"projectId", id}, {"moves", {{{"from", "ok.md"}, {"to", bad}}}}}},
        {"/api/sync/presign-upload", {{"projectId", id}, {"path", bad}, {"hash", Hash("")}, {"sizeBytes", 5000000}}},
    };
    for (const Case& c : cases) {
      Answer a = api_->Post(c.path, c.body);
      EXPECT_EQ(a.status, 400) << c.path << " " << bad;
      EXPECT_FALSE(a.body.value("error", "").empty()) << c.path;
    }
  }
  EXPECT_EQ(api_->ServerFiles("P"), Json()) << "nothing was stored";
  // A body that is not an object is answered with 400 like other malformed input.
  Answer not_json = api_->Post("/api/sync/diff", "just a string");
  EXPECT_EQ(not_json.status, 400);
}

TEST_F(ServerTest, BinaryUploadStoresAndSettlesStaleBases) {
  std::string id = api_->Sync("P", "pc-1");
  // Uploads different bytes to the same path. With an empty base neither baseHash nor deviceId is
  // sent; with one, the server can tell whether the client had seen the current copy.
  auto upload = [&](const std::string& content, const std::string& base) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"projectId", id}, {"path", "maps/town.png"}, {"hash", Hash(content)}};
    if (!base.empty()) {
      fields.emplace_back("baseHash", base);
      fields.emplace_back("deviceId", "pc-1");
    }
    fields.emplace_back("widthPx", "640");
    fields.emplace_back("heightPx", "480");
    return api_->Multipart(fields, "town.png", content);
  };
  Answer a = upload("png-one", "");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body["path"], "maps/town.png");
  EXPECT_EQ(a.body["contentHash"], Hash("png-one"));
  EXPECT_EQ(a.body["sizeBytes"], 7);
  EXPECT_FALSE(a.body.contains("resolution"));
  std::string file_id = a.body["id"];

  Answer next = upload("png-two", Hash("png-one"));
  EXPECT_FALSE(next.body.contains("resolution")) << next.body.dump();
  // The server moved on to png-two, so a base of png-one is stale. The upload still becomes the
  // current copy under the same file id, with the answer marked as a conflict.
  Answer stale = upload("png-three", Hash("png-one"));
  EXPECT_EQ(stale.body["resolution"], "conflict");
  EXPECT_EQ(stale.body["id"], file_id);
  std::vector<VersionRow> v = Versions(file_id);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[1].needs_review);  // png-two lost and waits for review
  EXPECT_FALSE(v[2].needs_review);

  // A hash that does not describe the bytes is refused; a type the service does not keep is
  // answered as unsupported.
  EXPECT_EQ(api_->Multipart({{"projectId", id}, {"path", "x.png"}, {"hash", Hash("other")}}, "x.png", "bytes").status,
            400);
  Answer unsupported = api_->UploadBinary(id, "x.exe", "bytes");
  EXPECT_EQ(unsupported.body["status"], "unsupported");
  // A body above the multipart limit is refused before it is read (the client may see the
  // answer or only the closed connection) and stores nothing.
  httplib::MultipartFormDataItems big = {{"projectId", id, "", ""}, {"path", "big.png", "", ""},
                                         {"file", std::string(4'194'305 + 70'000, 'x'), "big.png", ""}};
  httplib::Headers key = {{"x-api-key", server_->api_key()}};
  httplib::Client raw(server_->base_url());
  // The result is empty when the connection closed before an answer could be read, so the status
  // is checked only if there is one.
  auto refused = raw.Post("/api/sync/upload", key, big);
  if (refused) {
    EXPECT_EQ(refused->status, 413);
  }
  // The client may never see the 413, so this lookup is the check that counts in both cases.
  EXPECT_EQ(FindEntry(api_->ServerFiles("P"), "big.png"), nullptr);
}

// The library keeps a connection open after an answer that says "Connection: close", so a body
// refused before it was read would be parsed as the next request. The server must hang up.
TEST_F(ServerTest, ConnectionClosesAfterABodyIsRefusedUnread) {
  // The port follows the last colon of the base URL; an earlier one belongs to the scheme.
  int port = std::stoi(server_->base_url().substr(server_->base_url().rfind(':') + 1));
  httplib::Error error = httplib::Error::Success;
  // A raw socket is needed because an ordinary client would send the announced body and hide what
  // happens to the connection. The read timeout of 3 s bounds the wait if the server neither
  // answers nor closes.
  auto sock = httplib::detail::create_client_socket("127.0.0.1", "", port, AF_INET, true, nullptr, 5, 0,
                                                     /*read_timeout_sec=*/3, 0, 5, 0, "", error);
  ASSERT_NE(sock, INVALID_SOCKET) << httplib::to_string(error);
  // The announced body would be another request if the server went on reading.
  const std::string head =
      "POST /api/sync/diff HTTP/1.1\r\nHost: x\r\nx-api-key: " + server_->api_key() +
      "\r\nContent-Type: application/json\r\nContent-Length: 99999999999\r\n\r\n";
  ASSERT_EQ(httplib::detail::send_socket(sock, head.data(), head.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(head.size()));
  std::string answer;
  char buf[4096];
  ssize_t n = 0;
  while ((n = httplib::detail::read_socket(sock, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  httplib::detail::close_socket(sock);
  // A read of 0 means that the server closed the connection in order; a timeout on a connection
  // left open gives a negative value.
  EXPECT_EQ(n, 0) << "the server kept the connection open after: " << answer;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
}

// Follows a large file through its three steps: presign gives an upload id and an address, the PUT
// sends the bytes there, and finalize makes the file an entry of the project.
TEST_F(ServerTest, PresignedUploadIsSingleUseAndFinalizes) {
  std::string id = api_->Sync("P", "pc-1");
  std::string content(5'000'000, 'p');
  Answer pre = api_->Post("/api/sync/presign-upload",
                          {{"projectId", id}, {"path", "docs/Rules.pdf"}, {"hash", Hash(content)}, {"sizeBytes", content.size()}});
  ASSERT_EQ(pre.status, 200) << pre.body.dump();
  std::string url = pre.body["uploadUrl"];
  ASSERT_EQ(url.rfind("/storage/", 0), 0u) << url;

  // This client sends no API key: the address itself carries the permission to upload, which is
  // why it is good for one PUT only. It is relative to the server, so it can be passed to the
  // client as it is.
  httplib::Client storage(server_->base_url());
  auto put = storage.Put(url.c_str(), content, "application/octet-stream");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  auto again = storage.Put(url.c_str(), content, "application/octet-stream");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  auto forged = storage.Put(("/storage/uploads/" + pre.body["uploadId"].get<std::string>() + "?token=0").c_str(),
                            content, "application/octet-stream");
  EXPECT_EQ(forged->status, 403);

  Answer fin = api_->Post("/api/sync/finalize-upload", {{"projectId", id}, {"path", "docs/Rules.pdf"}, {"uploadId", pre.body["uploadId"]}});
  ASSERT_EQ(fin.status, 200) << fin.body.dump();
  EXPECT_EQ(fin.body["contentHash"], Hash(content));
  EXPECT_EQ(fin.body["sizeBytes"], 5000000);
  Json files = api_->ServerFiles("P");
  const Json* entry = FindEntry(files, "docs/Rules.pdf");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ((*entry)["id"], fin.body["id"]);

  // The announced size is one byte over 50 MiB (52,428,800). It is answered as unsupported, with a
  // reason and an empty uploadUrl, so nothing is sent before the client hears of it.
  Answer huge = api_->Post("/api/sync/presign-upload",
                           {{"projectId", id}, {"path", "big.pdf"}, {"hash", Hash("")}, {"sizeBytes", 52428801}});
  EXPECT_EQ(huge.body["status"], "unsupported");
  EXPECT_FALSE(huge.body["reason"].get<std::string>().empty());
  EXPECT_EQ(huge.body["uploadUrl"], "");

  // A body longer than announced is refused and stores nothing.
  Answer small = api_->Post("/api/sync/presign-upload",
                            {{"projectId", id}, {"path", "s.pdf"}, {"hash", Hash("abc")}, {"sizeBytes", 3}});
  // Three bytes were announced and six are sent. The refused PUT leaves no finished upload behind,
  // so the finalize that follows gets 400.
  auto over = storage.Put(small.body["uploadUrl"].get<std::string>().c_str(), "abcdef", "application/octet-stream");
  EXPECT_EQ(over->status, 413);
  Answer unfinished = api_->Post("/api/sync/finalize-upload", {{"projectId", id}, {"path", "s.pdf"}, {"uploadId", small.body["uploadId"]}});
  EXPECT_EQ(unfinished.status, 400);
}

TEST_F(ServerTest, DownloadGivesTextInlineAndSignedBlobAddresses) {
  std::string id = api_->Sync("P", "pc-1");
  api_->Upload(id, "a.md", "alpha\n");
  ASSERT_EQ(api_->UploadBinary(id, "img/b.webp", "webp-bytes").status, 200);

  // Three paths are asked for and two come back: "A.md" finds a.md whatever its letter case and is
  // answered under the stored name, while missing.md is left out without failing the request.
  Answer a = api_->Post("/api/sync/download", {{"projectId", id}, {"paths", {"A.md", "img/b.webp", "missing.md"}}, {"deviceId", "pc-1"}});
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body["files"].size(), 2u) << a.body.dump();
  const Json& md = a.body["files"][0];
  EXPECT_EQ(md["path"], "a.md");
  EXPECT_EQ(md["contentType"], "markdown");
  EXPECT_EQ(md["content"], "alpha\n");
  EXPECT_EQ(md["sizeBytes"], 6);
  const Json& bin = a.body["files"][1];
  EXPECT_EQ(bin["contentType"], "image/webp");
  std::string url = bin["blobUrl"];
  ASSERT_EQ(url.rfind(server_->base_url() + "/storage/", 0), 0u) << url;

  // Fetched with no API headers at all; a changed signature is refused.
  httplib::Client plain(server_->base_url());
  // The blob address is absolute, unlike the upload address, and the client already has the base
  // URL, so only the part after it is requested.
  std::string rel = url.substr(server_->base_url().size());
  auto got = plain.Get(rel.c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "webp-bytes");
  std::string tampered = rel;
  // Replaces the last character by one that is sure to differ: '0' becomes '1' and anything else
  // becomes '0'. A fixed replacement could leave the signature as it was.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_EQ(plain.Get(tampered.c_str())->status, 403);
}

TEST_F(ServerTest, DeleteHonoursExpectedHashesAndKeepsHistory) {
  std::string id = api_->Sync("P", "pc-1");
  std::string kept_id = api_->Upload(id, "keep.md", "v2\n").body["stored"][0]["id"];
  std::string gone_id = api_->Upload(id, "gone.md", "bye\n").body["stored"][0]["id"];
  api_->Post("/api/sync/upload-batch", {{"projectId", id}, {"files", Json::array()}, {"folders", {"old/"}}});
  // Each path has its own outcome. keep.md is skipped, since the client expected v1 and the server
  // holds v2; gone.md matches its expected hash and is deleted; the folder has no expected hash
  // and is deleted too; never.md does not exist and is counted nowhere. That gives two deleted and
  // one skipped.
  Answer a = api_->Post("/api/sync/delete", {{"projectId", id},
                                             {"paths", {"keep.md", "gone.md", "old/", "never.md"}},
                                             {"expectedHashes", {{"keep.md", Hash("v1\n")}, {"gone.md", Hash("bye\n")}}}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["deleted"], 2);
  EXPECT_EQ(a.body["skipped"], Json::array({"keep.md"}));
  Json files = api_->ServerFiles("P");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["id"], kept_id);
  // Deleting removes the entry from the list but leaves its version row, so the content can still
  // be found by the file's id.
  EXPECT_EQ(Versions(gone_id).size(), 1u);
  // A client that still has the deleted file hears that it was deleted.
  Answer d = api_->Post("/api/sync/diff", {{"projectName", "P"}, {"files", {{{"path", "gone.md"}, {"hash", Hash("bye\n")}, {"size", 4}}}}});
  EXPECT_EQ(d.body["deleted"], Json::array({"gone.md"}));
}

// Moves one file into a new folder and a whole folder by its path, in one request. Entries are
// changed in place: bob.md follows its folder, both files keep their ids, and a.md still has a
// single version, so a move adds nothing to the history.
TEST_F(ServerTest, MoveKeepsIdsAndHistory) {
  std::string id = api_->Sync("P", "pc-1");
  std::string a_id = api_->Upload(id, "a.md", "a\n").body["stored"][0]["id"];
  std::string n_id = api_->Upload(id, "npcs/bob.md", "bob\n").body["stored"][0]["id"];
  api_->Upload(id, "taken.md", "t\n");
  Answer m = api_->Post("/api/sync/move", {{"projectId", id},
                                           {"moves", {{{"from", "a.md"}, {"to", "Renamed/A.md"}}, {{"from", "npcs/"}, {"to", "people/"}}}}});
  ASSERT_EQ(m.status, 200) << m.body.dump();
  EXPECT_TRUE(m.body.contains("rewritten"));
  Json files = api_->ServerFiles("P");
  const Json* moved = FindEntry(files, "Renamed/A.md");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ((*moved)["id"], a_id);
  const Json* bob = FindEntry(files, "people/bob.md");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ((*bob)["id"], n_id);
  EXPECT_EQ(FindEntry(files, "a.md"), nullptr);
  EXPECT_EQ(Versions(a_id).size(), 1u);
  // Moving onto an existing file is refused and changes nothing.
  Answer clash = api_->Post("/api/sync/move", {{"projectId", id}, {"moves", {{{"from", "Renamed/A.md"}, {"to", "taken.md"}}}}});
  EXPECT_EQ(clash.status, 400);
  EXPECT_NE(FindEntry(api_->ServerFiles("P"), "Renamed/A.md"), nullptr);
}

TEST_F(ServerTest, CheckProjectsAndDeleteProject) {
  std::string id = api_->Sync("Campaign", "pc-1");
  // Collects updatedAt at the start and after an upload, an edit, a move and a delete. A set drops
  // duplicates, so a size of 5 proves that the five values all differ; a repeated value would hide
  // a change from a client that compares them.
  std::set<std::string> seen;
  auto updated = [&] { return api_->Get("/api/sync/check?projectId=" + id).body.value("updatedAt", ""); };
  seen.insert(updated());
  // Every change moves updatedAt, even several within one clock tick.
  api_->Upload(id, "a.md", "1");
  seen.insert(updated());
  api_->Upload(id, "a.md", "2", Hash("1"));
  seen.insert(updated());
  api_->Post("/api/sync/move", {{"projectId", id}, {"moves", {{{"from", "a.md"}, {"to", "b.md"}}}}});
  seen.insert(updated());
  api_->Post("/api/sync/delete", {{"projectId", id}, {"paths", {"b.md"}}});
  seen.insert(updated());
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(api_->Get("/api/sync/check?projectId=nope").status, 404);

  Answer list = api_->Get("/api/sync/projects");
  ASSERT_EQ(list.body["projects"].size(), 1u);
  EXPECT_EQ(list.body["projects"][0]["id"], id);
  EXPECT_EQ(list.body["projects"][0]["name"], "Campaign");
  // The project list and the check endpoint must give the same value, so a client can compare an
  // answer of one with an answer of the other.
  EXPECT_EQ(list.body["projects"][0]["updatedAt"], updated());
  EXPECT_FALSE(list.body.contains("shared"));

  EXPECT_EQ(api_->Post("/api/sync/delete-project", {{"projectName", "Nope"}}).status, 404);
  EXPECT_EQ(api_->Post("/api/sync/delete-project", {{"projectName", "Campaign"}}).status, 200);
  EXPECT_TRUE(api_->Get("/api/sync/projects").body["projects"].is_null());
  // The probe must not bring the deleted project back; only a diff with a holder creates one.
  EXPECT_EQ(api_->Post("/api/sync/diff", {{"projectName", "Campaign"}, {"files", Json::array()}}).status, 404);
}

TEST_F(ServerTest, ConcurrentEditsOfTwoClientsLoseNothing) {
  std::string id = api_->Sync("P", "pc-1");
  api_->Upload(id, "shared.md", "start\n");
  constexpr int kRounds = 15;
  // One list for each client: a thread appends only to its own, and the lists are read after both
  // have been joined, so no mutex is needed.
  std::vector<std::string> uploaded[2];
  auto client = [&](int n) {
    Api api(server_->base_url(), server_->api_key());
    for (int i = 0; i < kRounds; ++i) {
      std::string current = api.DownloadText(id, "shared.md");
      std::string mine = current + fmt::format("client {} line {}\n", n, i);
      uploaded[n].push_back(fmt::format("client {} line {}\n", n, i));
      // The base is the text this client just read. If the other client stored something in
      // between, the base is stale and the server merges or settles a conflict; either way the
      // request succeeds, and the text that lost must stay in the history.
      Answer a = api.Upload(id, "shared.md", mine, Hash(current));
      EXPECT_EQ(a.status, 200);
      api.Upload(id, fmt::format("own-{}-{}.md", n, i), mine);
    }
  };
  // The lambda captures local variables by reference, so both threads must be joined before the
  // test goes on to read them or returns.
  std::thread t0(client, 0), t1(client, 1);
  t0.join();
  t1.join();

  // Every line either client wrote is in the current copy or in a version of the history.
  std::string file_id = FindEntry(api_->ServerFiles("P"), "shared.md")->value("id", "");
  std::string everything;
  // The current copy is itself the newest version, so joining the contents of all versions covers
  // both places where a line may have ended up.
  for (const VersionRow& v : Versions(file_id)) everything += *server_->service().blobs().Read(v.hash);
  for (const auto& lines : uploaded) {
    for (const std::string& line : lines) EXPECT_NE(everything.find(line), std::string::npos) << line;
  }
  // The shared document plus one own file per client and round: 1 + 2 * 15 = 31.
  EXPECT_EQ(api_->ServerFiles("P").size(), 1u + 2 * kRounds);
}

TEST_F(ServerTest, RestartKeepsEverything) {
  std::string id = api_->Sync("P", "pc-1");
  api_->Upload(id, "a.md", "kept\n");
  ASSERT_EQ(api_->UploadBinary(id, "i.gif", "GIF89a").status, 200);
  // The whole list is kept, so the comparison after the restart covers ids and hashes as well as
  // paths.
  Json before = api_->ServerFiles("P");
  ASSERT_TRUE(server_->Restart().ok());
  // A new client is built from the address and key the fixture reports after the restart, so the
  // checks do not rely on the old connection.
  Api api(server_->base_url(), server_->api_key());
  EXPECT_EQ(api.ServerFiles("P"), before);
  EXPECT_EQ(api.DownloadText(id, "a.md"), "kept\n");
  // The lock survived too: another holder is still refused.
  Answer busy = api.Post("/api/sync/diff", {{"projectName", "P"}, {"files", Json::array()}, {"holder", "pc-2"}});
  EXPECT_EQ(busy.status, 409);
}

}  // namespace
}  // namespace vq::server
