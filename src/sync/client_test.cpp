/*
 * Runs the sync client against a scripted HTTP server, which hands out prepared answers in order
 * and records what it receives. Harness wires the two together and replaces the clock and the
 * sleep, so retry delays are recorded instead of waited for. The tests compare whole request
 * bodies as text, which pins field order and the omission of empty fields. For binary uploads they
 * follow both ways a file can go: one multipart request, or presign, PUT to storage and finalize.
 * FakeTracker stands in for the progress display and shows how bytes are counted across retries.
 */
#include "sync/client.h"

#include <gtest/gtest.h>

#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using std::chrono::seconds;
using testing::RecordedPart;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::TempDir;

// Harness gives this key to the HTTP client; API requests must carry it in x-api-key, and the PUT
// to storage must not.
constexpr std::string_view kKey = "sk-sync-test";

// The clock and sleep callbacks capture `this`, so a Harness has to stay where it was constructed:
// a copy or a move would leave them writing to the old object.
struct Harness {
  explicit Harness(std::vector<ScriptedResponse> script) : server(std::move(script)) {
    client = NewClient(httpx::NewClient(server.URL(), std::string(kKey)));
    client.Holder = "host-1";
    client.HTTP.SyncToken = "tok";
    client.HTTP.Now = [this] { return now; };
    // Sleeping moves the fake clock forward by the same amount, so code that reads Now after a
    // delay sees the time as passed while the test itself doesn't wait.
    client.HTTP.Sleep = [this](httpx::Duration d) {
      sleeps.push_back(d);
      now += d;
    };
  }

  // Declared before `client`, so it is running when the constructor body asks for its URL, and it
  // is destroyed only after the client.
  ScriptedServer server;
  Client client;
  httpx::Clock::time_point now{};
  std::vector<httpx::Duration> sleeps;
};

// `credited` holds the bytes of the current attempt only, because restart() sets it back to zero,
// while `restarts` keeps counting over the whole transfer.
struct FakeTracker : TransferTracker {
  void add(int64_t delta) override { credited += delta; }
  void reserve(double share) override { reserved = share; }
  void restart() override {
    ++restarts;
    credited = 0;
  }
  int64_t credited = 0;
  double reserved = 0;
  int restarts = 0;
};

// Each row pairs one client call with the exact request it must produce. The answer is an empty
// JSON object, which every one of these calls has to accept as success.
TEST(SyncClientTest, JsonEndpointsSendTheirExactRequests) {
  struct Case {
    std::string name;
    std::function<Error(const Client&)> call;
    std::string method;
    std::string target;
    std::string body;
  };
  // The calls return results of different types; reducing each to its Error lets them share the
  // one function signature in Case.
  auto ok = [](const auto& result) -> Error { return result.error(); };
  const Case cases[] = {
      {"diff probe",
       [&](const Client& c) {
         // The empty string and one of the two empty lists leave no trace in the body, but `files`
         // is sent as [] even when it is empty.
         return ok(c.Diff(DiffRequest{"World", "p1", {}, {}, ""}));
       },
       "POST", "/api/sync/diff", R"({"projectName":"World","projectId":"p1","files":[]})"},
      {"renew", [](const Client& c) { return c.Renew("p1", "World", "host-1"); }, "POST", "/api/sync/acquire",
       R"({"projectName":"World","projectId":"p1","holder":"host-1","renewOnly":true})"},
      {"tombstones and folders only",
       [&](const Client& c) {
         // "host-1" isn't an argument here: it comes from the client's Holder, which Harness sets.
         // kRelease adds "release":true at the end of the body, while kKeep, as in the download
         // row, adds no field at all.
         return ok(c.UploadBatch("p1", {}, {{"big.md", "h", 60000000, "too_large"}}, {"Lore/"},
                                 LockRelease::kRelease));
       },
       "POST", "/api/sync/upload-batch",
       R"({"projectId":"p1","files":[],"deviceId":"host-1","tombstones":[{"path":"big.md","hash":"h","size":60000000,)"
       R"("reason":"too_large"}],"folders":["Lore/"],"release":true})"},
      {"download",
       [&](const Client& c) {
         return ok(c.Download("p1", {"a.md", "b.png"}, LockRelease::kKeep));
       },
       "POST", "/api/sync/download", R"({"projectId":"p1","paths":["a.md","b.png"],"deviceId":"host-1"})"},
      {"delete",
       [&](const Client& c) {
         // The hash pairs become a JSON object keyed by path. Unlike upload-batch and download,
         // delete and move send no deviceId.
         return ok(c.Delete("p1", {"a.md"}, {{"a.md", "ha"}}, LockRelease::kRelease));
       },
       "POST", "/api/sync/delete",
       R"({"projectId":"p1","paths":["a.md"],"expectedHashes":{"a.md":"ha"},"release":true})"},
      {"move",
       [&](const Client& c) {
         return ok(c.Move("p1", {{"a.md", "b/a.md"}}, LockRelease::kKeep));
       },
       "POST", "/api/sync/move", R"({"projectId":"p1","moves":[{"from":"a.md","to":"b/a.md"}]})"},
      {"release", [](const Client& c) { return c.Release("p1"); }, "POST", "/api/sync/release",
       R"({"projectId":"p1"})"},
      {"check", [&](const Client& c) { return ok(c.Check("abc")); }, "GET", "/api/sync/check?projectId=abc",
       ""},
      {"projects", [&](const Client& c) { return ok(c.ListProjects()); }, "GET", "/api/sync/projects", ""},
      {"delete project", [](const Client& c) { return c.DeleteProject("World"); }, "POST",
       "/api/sync/delete-project", R"({"projectName":"World"})"},
      {"finalize",
       [&](const Client& c) {
         // Zero numbers, false flags and empty strings are left out, so only the three identifying
         // fields remain.
         return ok(
             c.FinalizeUpload(FinalizeUploadRequest{"p1", "big.pdf", "u1", 0, 0, false, "", "", false}));
       },
       "POST", "/api/sync/finalize-upload", R"({"projectId":"p1","path":"big.pdf","uploadId":"u1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row means that requests[0] belongs to this call, and a count of one
    // shows that nothing was retried or sent beside it.
    Harness h({{200, "{}"}});
    ASSERT_OK(c.call(h.client));
    auto requests = h.server.Requests();
    // This must be an ASSERT: the lines below index requests[0], which doesn't exist if nothing
    // was sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].Header("x-api-key"), kKey);
    EXPECT_EQ(requests[0].Header("x-vq-sync-token"), "tok");
  }
}

// The three scripted answers are used up in order by the three Diff calls, so neither list can be
// reordered alone. The first answer also holds an unknown field, "future", which must not make
// decoding fail.
TEST(SyncClientTest, DecodesAnswersAndNamesTheRequestOnBadOnes) {
  Harness h(
      {{200, R"({"projectId":"p9","serverFiles":[{"id":"f","path":"a.md","contentHash":"h"}],"locked":true,)"
             R"("owner":{"slug":"ann","name":"Ann"},"future":"ignored"})"},
       {200, R"({"projectId":"p9","serverFiles":"a.md"})"},
       {409, R"({"error":"sync_in_progress","holder":"other"})"}});
  auto diff = h.client.Diff(DiffRequest{"World", "", {}, {}, "host-1"});
  ASSERT_OK(diff);
  EXPECT_EQ(diff->ProjectID, "p9");
  ASSERT_EQ(diff->ServerFiles.size(), 1u);
  // The answer gives only id, path and hash; the missing size and last string must decode as 0 and
  // "".
  EXPECT_EQ(diff->ServerFiles[0], (ServerEntry{"f", "a.md", "h", 0, ""}));
  EXPECT_TRUE(diff->Locked);
  ASSERT_TRUE(diff->Owner.has_value());
  EXPECT_EQ(diff->Owner->Slug, "ann");

  // The status is 200 but `serverFiles` has the wrong JSON type. The error has to name the request
  // and the field, since the caller sees no more than this message.
  auto bad = h.client.Diff(DiffRequest{"World", "", {}, {}, ""});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "POST /api/sync/diff: bad response: serverFiles: expected array, got string");

  // The 409 is recognised by its error kind through Is(), not by message text, so callers can tell
  // a busy project from other failures.
  auto busy = h.client.Diff(DiffRequest{"World", "", {}, {}, "host-1"});
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(busy.error().Is(httpx::ErrSyncInProgress()));
}

// Returns the form fields in the order sent, leaving out parts with a file name. Pairs in a
// vector, unlike a map, keep order and duplicates visible to the comparison.
std::vector<std::pair<std::string, std::string>> TextParts(const std::vector<RecordedPart>& parts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& part : parts) {
    if (part.filename.empty()) out.emplace_back(part.name, part.content);
  }
  return out;
}

TEST(SyncClientTest, MultipartUploadSendsItsFieldsInOrder) {
  TempDir dir;
  // The content holds CR LF followed by two dashes, which is how a multipart delimiter begins, so
  // it arrives whole only if the form is split at its real boundary.
  const std::string png = "\x89PNG fake bytes \r\n--not-a-boundary\r\n";
  dir.Write("art/b.png", png);

  struct Case {
    std::string name;
    std::string base_hash;
    Conflict conflict;
    ImageSize dims;
    std::vector<std::pair<std::string, std::string>> want;
  };
  // The device id goes with the base hash: without one, even a known conflict sends none.
  // Dimensions of 0 by 0 leave out both pixel fields.
  const Case cases[] = {
      {"base hash and dimensions",
       "b0",
       Conflict::kNone,
       {640, 480},
       {{"projectId", "p1"},
        {"path", "art/b.png"},
        {"hash", "h1"},
        {"baseHash", "b0"},
        {"deviceId", "host-1"},
        {"widthPx", "640"},
        {"heightPx", "480"}}},
      {"conflict without a base hash sends no device id",
       "",
       Conflict::kKnown,
       {0, 0},
       {{"projectId", "p1"}, {"path", "art/b.png"}, {"hash", "h1"}, {"knownConflict", "true"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({{200, R"({"ok":true,"path":"art/b.png","id":"f7","contentHash":"h1"})"}});
    // The hook gets the path relative to the project and the file's raw bytes; its result becomes
    // widthPx and heightPx.
    h.client.ImageDimensions = [&](std::string_view path, std::string_view data) {
      EXPECT_EQ(path, "art/b.png");
      EXPECT_EQ(data, png);
      return c.dims;
    };
    auto answer = h.client.UploadBinary("p1", "art/b.png", "h1", c.base_hash, c.conflict, dir.path(),
                                        LockRelease::kKeep, nullptr);
    ASSERT_OK(answer);
    EXPECT_EQ(answer->ID, "f7");

    auto requests = h.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/sync/upload");
    EXPECT_TRUE(requests[0].Header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(TextParts(requests[0].parts), c.want);
    // The file has to be the last part, after all the text fields. Its filename is only the base
    // name, "b.png"; the folder travels in the `path` field.
    const RecordedPart& file = requests[0].parts.back();
    EXPECT_EQ(file.name, "file");
    EXPECT_EQ(file.filename, "b.png");
    EXPECT_EQ(file.content_type, "application/octet-stream");
    EXPECT_EQ(file.content, png);
  }
}

// The first attempt gets a 502, so the client waits one second and sends the entire form again.
TEST(SyncClientTest, MultipartRetryRebuildsTheFormAndRestartsProgress) {
  TempDir dir;
  dir.Write("a.pdf", std::string(100000, 'p'));
  Harness h({{502, "bad gateway"}, {200, R"({"ok":true,"path":"a.pdf"})"}});
  FakeTracker tracker;
  ASSERT_OK(h.client.UploadBinary("p1", "a.pdf", "h", "", Conflict::kNone, dir.path(), LockRelease::kRelease,
                                  &tracker));
  auto requests = h.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Fields are compared rather than raw bodies, so the test doesn't depend on both attempts using
  // the same multipart boundary.
  EXPECT_EQ(TextParts(requests[0].parts), TextParts(requests[1].parts));
  EXPECT_EQ(TextParts(requests[1].parts).back(), (std::pair<std::string, std::string>{"release", "true"}));
  EXPECT_EQ(requests[1].parts.back().content, std::string(100000, 'p'));
  // Two attempts give two restarts, because restart() is called at the start of each attempt, the
  // first included.
  EXPECT_EQ(tracker.restarts, 2);
  // The last attempt's body was counted once, not on top of the failed one.
  EXPECT_GE(tracker.credited, 100000);
  // The allowance of 1,000 bytes covers form fields and delimiters, which count as progress too.
  // Without the reset, the two attempts would add up to more than 200,000.
  EXPECT_LT(tracker.credited, 101000);
  EXPECT_EQ(h.sleeps, std::vector<httpx::Duration>{seconds(1)});
}

// The limit is inclusive: a file of exactly presignThreshold bytes goes as multipart, and one byte
// more takes the presigned way.
TEST(SyncClientTest, ThresholdChoosesTheWay) {
  TempDir dir;
  dir.Write("at.bin", std::string(presignThreshold, 'a'));
  dir.Write("over.bin", std::string(presignThreshold + 1, 'o'));

  Harness small({{200, R"({"ok":true,"path":"at.bin"})"}});
  ASSERT_OK(small.client.UploadBinary("p1", "at.bin", "h", "", Conflict::kNone, dir.path(),
                                      LockRelease::kKeep, nullptr));
  ASSERT_EQ(small.server.RequestCount(), 1u);
  EXPECT_EQ(small.server.Requests()[0].target, "/api/sync/upload");

  // The answers follow the order of the presigned way: presign, the PUT to storage, then finalize.
  // The id and hash returned to the caller come from the last.
  Harness big({{200, R"({"ok":true,"uploadUrl":"/storage/put?x=1","uploadId":"u1","sizeBytes":4194305})"},
               {200, ""},
               {200, R"({"ok":true,"path":"over.bin","id":"f2","contentHash":"hs"})"}});
  FakeTracker tracker;
  auto answer = big.client.UploadBinary("p1", "over.bin", "h", "b0", Conflict::kKnown, dir.path(),
                                        LockRelease::kRelease, &tracker);
  ASSERT_OK(answer);
  EXPECT_EQ(answer->ID, "f2");
  EXPECT_EQ(answer->ContentHash, "hs");
  EXPECT_DOUBLE_EQ(tracker.reserved, 0.05);

  auto requests = big.server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/api/sync/presign-upload");
  // 4194305 is presignThreshold + 1. The base hash, the device and the conflict flag are absent
  // here; they are sent with finalize.
  EXPECT_EQ(requests[0].body, R"({"projectId":"p1","path":"over.bin","hash":"h","sizeBytes":4194305})");
  EXPECT_EQ(requests[0].Header("x-api-key"), kKey);

  // The relative upload address goes to the API host, with nothing but the length.
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/storage/put?x=1");
  EXPECT_EQ(requests[1].body.size(), static_cast<size_t>(presignThreshold + 1));
  EXPECT_EQ(requests[1].Header("Content-Length"), "4194305");
  for (const char* name : {"x-api-key", "x-vq-sync-token", "x-vq-client", "Content-Type"}) {
    EXPECT_FALSE(requests[1].HasHeader(name)) << name;
  }

  EXPECT_EQ(requests[2].target, "/api/sync/finalize-upload");
  EXPECT_EQ(requests[2].body,
            R"({"projectId":"p1","path":"over.bin","uploadId":"u1","baseHash":"b0","deviceId":"host-1",)"
            R"("knownConflict":true})");
}

// Here finalize differs from multipart, which sends no device id for a conflict without a base
// hash. The script also shows that a 204 from storage counts as success, just like a 200.
TEST(SyncClientTest, FinalizeSendsTheDeviceForAConflictWithoutBase) {
  TempDir dir;
  dir.Write("over.bin", std::string(presignThreshold + 1, 'o'));
  Harness h({{200, R"({"ok":true,"uploadUrl":"/s","uploadId":"u1"})"}, {204, ""}, {200, R"({"ok":true})"}});
  ASSERT_OK(h.client.UploadBinary("p1", "over.bin", "h", "", Conflict::kKnown, dir.path(), LockRelease::kKeep,
                                  nullptr));
  EXPECT_EQ(
      h.server.Requests()[2].body,
      R"({"projectId":"p1","path":"over.bin","uploadId":"u1","deviceId":"host-1","knownConflict":true})");
}

// A server that declines the file is reported as a successful result with status "unsupported",
// not as an error, so callers have to look at the status. Neither the PUT nor finalize follows.
TEST(SyncClientTest, UnsupportedPresignSendsNothingMore) {
  TempDir dir;
  dir.Write("huge.pdf", std::string(presignThreshold + 10, 'x'));
  Harness h(
      {{200, R"({"ok":true,"status":"unsupported","reason":"too large for plan","sizeBytes":4194314})"}});
  auto answer = h.client.UploadBinary("p1", "huge.pdf", "h", "", Conflict::kNone, dir.path(),
                                      LockRelease::kKeep, nullptr);
  ASSERT_OK(answer);
  // The answer has no path, so the client fills in the one it was asked to upload. The size is the
  // server's figure, 4194304 + 10.
  EXPECT_EQ(*answer,
            (BinaryUploadResponse{
                true, "huge.pdf", "", "", "unsupported", "too large for plan", 4194314, "", {}, {}}));
  EXPECT_EQ(h.server.RequestCount(), 1u);
}

TEST(SyncClientTest, UploadFailures) {
  TempDir dir;
  dir.Write("small.png", "png");
  dir.Write("over.bin", std::string(presignThreshold + 1, 'o'));
  struct Case {
    std::string name;
    std::string file;
    std::vector<ScriptedResponse> script;
    std::string want;
    std::size_t want_requests;
  };
  // A 404 has two meanings on presign: a plain-text body means the server has no such endpoint,
  // while a JSON error means the project is gone. When storage refuses with 403, the count of 2 is
  // presign plus one PUT, so there is neither a retry nor a finalize.
  const Case cases[] = {
      {"old server",
       "over.bin",
       {{404, "404 page not found", {}, "text/plain"}},
       "this vqweb server doesn't support large-file (>4 MB) uploads; upgrade vqweb",
       1},
      {"project gone on presign",
       "over.bin",
       {{404, R"({"error":"Project not found"})"}},
       "project not found: presign-upload",
       1},
      {"presign bad body",
       "over.bin",
       {{200, "[]"}},
       "presign-upload: bad response: expected object, got array",
       1},
      {"storage refuses",
       "over.bin",
       {{200, R"({"uploadUrl":"/s","uploadId":"u"})"}, {403, "denied"}},
       "upload failed for over.bin: s3 put failed (403): denied",
       2},
      {"multipart bad body", "small.png", {{200, "not json"}}, "upload: bad response: invalid JSON: ", 1},
      {"multipart refused",
       "small.png",
       {{422, R"({"error":"not an image","code":"bad_image"})"}},
       "not an image (bad_image)",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.script);
    auto answer = h.client.UploadBinary("p1", c.file, "h", "", Conflict::kNone, dir.path(),
                                        LockRelease::kKeep, nullptr);
    ASSERT_FALSE(answer.ok());
    // Only the start is compared, because the invalid JSON message goes on with details from the
    // parser.
    EXPECT_TRUE(answer.error().message().starts_with(c.want)) << answer.error().message();
    EXPECT_EQ(h.server.RequestCount(), c.want_requests);
  }

  // The rows above check only the text of a 422; callers can also pick it out by type, as
  // ContentRejectedError.
  Harness h({{422, R"({"error":"not an image"})"}});
  auto rejected = h.client.UploadBinary("p1", "small.png", "h", "", Conflict::kNone, dir.path(),
                                        LockRelease::kKeep, nullptr);
  ASSERT_NE(rejected.error().As<httpx::ContentRejectedError>(), nullptr);

  // The request count stays at 1, left from the upload before, so a missing file fails before
  // anything is sent.
  auto missing = h.client.UploadBinary("p1", "gone.png", "h", "", Conflict::kNone, dir.path(),
                                       LockRelease::kKeep, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNotExist())) << missing.error().message();
  EXPECT_EQ(h.server.RequestCount(), 1u);
}

TEST(SyncClientTest, StoragePutRetriesServerErrorsOnly) {
  struct Case {
    std::string name;
    std::vector<ScriptedResponse> script;
    std::string want;  // "" for success
    std::size_t want_requests;
    std::vector<httpx::Duration> want_sleeps;
  };
  // Delays double from one second, and none follows the last attempt, so four attempts make three
  // sleeps. The single 500 in the script answers all four requests. Its body of 400 characters is
  // cut to 300 plus an ellipsis in the message.
  const Case cases[] = {
      {"recovers", {{503, "busy"}, {204, ""}}, "", 2, {seconds(1)}},
      {"gives up",
       {{500, std::string(400, 'z')}},
       "s3 put failed after 4 attempts: s3 put failed (500): " + std::string(300, 'z') + "…",
       4,
       {seconds(1), seconds(2), seconds(4)}},
      {"client error at once", {{403, "expired"}}, "s3 put failed (403): expired", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.script);
    FakeTracker tracker;
    // Calls the PUT step directly with an absolute address, so neither presign nor finalize adds
    // to the request count.
    Error err = h.client.putToPresignedURL(h.server.URL() + "/blob?sig=1", "bytes", &tracker);
    EXPECT_EQ(err.ok() ? "" : err.message(), c.want);
    EXPECT_EQ(h.server.RequestCount(), c.want_requests);
    EXPECT_EQ(h.sleeps, c.want_sleeps);
    EXPECT_EQ(tracker.restarts, static_cast<int>(c.want_requests));
    // "bytes" is 5 bytes long. They stay credited even when the attempt fails, since only the next
    // restart() clears them.
    EXPECT_EQ(tracker.credited, 5);
  }
}

}  // namespace
}  // namespace vq::sync
