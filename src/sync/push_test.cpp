// Push against a scripted service, for what a real one cannot show: the exact batches and their
// release flags, failing requests, and refusals of content.
#include "sync/push.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "platform/crypto.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::TempDir;

// A single attempt per request keeps the scripted answers and the recorded requests one to one:
// with retries, a 503 or 500 would be asked for again and the request counts below would no longer
// hold. The holder name is what the request bodies carry as deviceId.
Client ScriptedClient(const ScriptedServer& server) {
  Client client = NewClient(httpx::NewClient(server.URL(), "tk_key"));
  client.Holder = "host-1";
  client.HTTP.MaxAttempts = 1;
  return client;
}

// Writes `content` at `rel` below `root` and returns its scan entry.
FileEntry Local(const TempDir& root, const std::string& rel, const std::string& content) {
  // The hash and size come from the very content written, so the entry agrees with the disk as a
  // fresh scan would.
  root.Write(rel, content);
  return FileEntry{rel, platform::Sha256Hex(content), static_cast<int64_t>(content.size()), 1};
}

// What one push left behind, gathered after it ended so that a test can compare the result, the
// printed text, the traffic and the last progress report side by side.
struct Pushed {
  pushResult result;
  std::string out;
  std::vector<RecordedRequest> requests;
  SyncProgress progress;
};

// Runs pushFiles to its end against the scripted server. The progress callback overwrites its
// target at each report, so only the final state is kept.
Pushed Push(const TempDir& root, ScriptedServer& server, const std::vector<FileEntry>& files,
            LockRelease release = LockRelease::kRelease) {
  // Declared before the accountant, whose callback writes into it by reference.
  Pushed pushed;
  progressAccountant prog([&](const SyncProgress& p) { pushed.progress = p; }, 0, 0);
  fileIDs ids;
  std::ostringstream out;
  pushed.result =
      pushFiles(root.path(), "p1", files, {}, {}, ScriptedClient(server), false, &prog, release, ids, out);
  pushed.out = out.str();
  pushed.requests = server.Requests();
  return pushed;
}

// A body that does not parse fails the test but yields an empty Json, so the remaining checks
// still run and report.
Json Body(const RecordedRequest& request) {
  auto parsed = ParseJson(request.body);
  EXPECT_OK(parsed);
  return parsed.ok() ? *parsed : Json();
}

// Each case meets another limit. Of 26 small files the 26th opens a second batch; two files of
// 300,000 bytes make 600,000, over the 524,288 of 512 KiB, so each travels alone; a file of
// 600,000 bytes is over the limit by itself and is still sent, in a batch of its own, with the
// small files before and after it kept apart.
TEST(PushTest, DocumentsGoInBatchesOfAtMost25FilesAndAbout512KiB) {
  struct Case {
    const char* name;
    int files;
    std::size_t bytes;
    std::vector<std::size_t> batches;
  };
  const std::vector<Case> cases = {
      {"26 small files", 26, 10, {25, 1}},
      {"three files of 300,000 bytes", 3, 300'000, {1, 1, 1}},
      {"one file above the limit between small ones", 3, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    std::vector<FileEntry> files;
    int64_t bytes = 0;
    for (int i = 0; i < c.files; ++i) {
      // A case size of 0 stands for the mixed case: 10, 600,000 and 10 bytes.
      const std::size_t size = c.bytes > 0 ? c.bytes : (i == 1 ? 600'000 : 10);
      files.push_back(Local(root, fmt::format("doc{:02}.md", i), std::string(size, 'a')));
      bytes += static_cast<int64_t>(size);
    }
    files.push_back(FileEntry{"empty/", "", 0, 0});
    // Nothing is written to disk for this entry, as the size in the scan entry is enough to refuse
    // it: 60,000,000 / 1,048,576 gives the 57.2 MB of the message.
    files.push_back(FileEntry{"big.png", platform::Sha256Hex("big"), 60'000'000, 1});
    // This one response has to serve all the batches of a case, up to three.
    ScriptedServer server({ScriptedResponse(200, "{}")});
    Pushed pushed = Push(root, server, files);
    ASSERT_OK(pushed.result.err);

    EXPECT_EQ(pushed.out, fmt::format("  ⚠ Not stored: big.png (57.2 MB exceeds 50.0 MB upload limit)\n"
                                      "  Pushing {} markdown file(s) + 1 tombstone(s) + 1 folder(s)...\n",
                                      c.files));
    ASSERT_EQ(pushed.requests.size(), c.batches.size());
    for (std::size_t i = 0; i < c.batches.size(); ++i) {
      SCOPED_TRACE(i);
      const Json body = Body(pushed.requests[i]);
      EXPECT_EQ(pushed.requests[i].path, "/api/sync/upload-batch");
      EXPECT_EQ(body["files"].size(), c.batches[i]);
      // Tombstones and folders ride on the first batch, the release on the last.
      EXPECT_EQ(body.contains("tombstones"), i == 0);
      EXPECT_EQ(body.contains("folders"), i == 0);
      EXPECT_EQ(body.contains("release"), i + 1 == c.batches.size());
    }
    const Json tombstone = Body(pushed.requests[0])["tombstones"][0];
    EXPECT_EQ(tombstone["path"], "big.png");
    EXPECT_EQ(tombstone["size"], 60'000'000);
    EXPECT_EQ(tombstone["reason"], "too_large");
    // The folder entry counts as pushed next to the documents, while big.png is listed under
    // unsupported instead. Progress counts both as done, hence the 2 added below, but the bytes of
    // big.png are left out.
    EXPECT_EQ(pushed.result.pushed.size(), static_cast<std::size_t>(c.files) + 1);
    ASSERT_EQ(pushed.result.unsupported.size(), 1u);
    EXPECT_EQ(pushed.result.unsupported[0].Path, "big.png");
    EXPECT_EQ(pushed.progress.Done, c.files + 2);
    EXPECT_EQ(pushed.progress.DoneBytes, bytes);
  }
}

// The body is compared as a whole: the files key stays although its list is empty, tombstones are
// left out when there are none, and the only batch is both first and last, so it carries the
// folders and the release.
TEST(PushTest, AnEmptyFolderAloneIsSentInABatchWithNoFiles) {
  TempDir root;
  ScriptedServer server({ScriptedResponse(200, "{}")});
  Pushed pushed = Push(root, server, {FileEntry{"empty/", "", 0, 0}});
  ASSERT_OK(pushed.result.err);
  EXPECT_EQ(pushed.out, "  Pushing 0 markdown file(s) + 1 folder(s)...\n");
  ASSERT_EQ(pushed.requests.size(), 1u);
  EXPECT_EQ(pushed.requests[0].body,
            R"({"projectId":"p1","files":[],"deviceId":"host-1","folders":["empty/"],"release":true})");
}

// A release in the document batch would come before the binaries are up, so it moves into a
// request of its own after the last upload.
TEST(PushTest, WithBinariesTheReleaseFollowsThem) {
  TempDir root;
  const std::vector<FileEntry> files = {Local(root, "a.md", "# A\n"), Local(root, "x.md", "# X\n"),
                                        Local(root, "art/a.png", "\x89PNG a"),
                                        Local(root, "art/b.png", "\x89PNG b")};
  ScriptedServer server;
  // A 200 can still refuse single documents by listing them; the batch as such succeeds and the
  // push goes on.
  server.Push(ScriptedResponse(200, R"({"unsupported":[{"path":"x.md","reason":"refused"}]})"));
  server.Push(ScriptedResponse(200, R"({"path":"art/a.png","id":"f1"})"));
  // A 422 refuses this one binary's content. Unlike the 5xx answers in the tests below, it leaves
  // the push without an error.
  server.Push(ScriptedResponse(422, R"({"error":"not an image"})"));
  server.Push(ScriptedResponse(200, "{}"));
  Pushed pushed = Push(root, server, files);
  ASSERT_OK(pushed.result.err);

  ASSERT_EQ(pushed.requests.size(), 4u);
  EXPECT_FALSE(Body(pushed.requests[0]).contains("release"));
  EXPECT_EQ(pushed.requests[1].path, "/api/sync/upload");
  EXPECT_EQ(pushed.requests[2].path, "/api/sync/upload");
  EXPECT_EQ(pushed.requests[3].path, "/api/sync/release");
  // Which binary met the refusal depends on which upload was answered first.
  const std::string refused = pushed.result.pushed.back().Path == "art/a.png" ? "art/b.png" : "art/a.png";
  EXPECT_EQ(pushed.out,
            "  Pushing 2 markdown file(s)...\n"
            "  ⚠ Not stored: x.md (refused)\n"
            "  Pushing 2 binary file(s)...\n"
            "  ⚠ Not stored: " +
                refused + " (not an image)\n");
  // The pushed entries are a.md and whichever binary was accepted. Only the refused document is
  // listed under unsupported; the refused binary shows up in the printed text alone.
  ASSERT_EQ(pushed.result.pushed.size(), 2u);
  EXPECT_EQ(pushed.result.pushed[0].Path, "a.md");
  ASSERT_EQ(pushed.result.unsupported.size(), 1u);
  EXPECT_EQ(pushed.result.unsupported[0].Path, "x.md");
  // The refused binary counts as neither done nor failed, and its bytes were withdrawn.
  EXPECT_EQ(pushed.progress.Done, 3);
  // Both binaries are 6 bytes long, so the size of files[2] is right whichever of them was stored.
  EXPECT_EQ(pushed.progress.DoneBytes, files[0].Size + files[1].Size + files[2].Size);
}

// The 26 documents split into batches of 25 and 1, and the second one fails. The entries of the
// first must stay in the result, since the server has already taken them.
TEST(PushTest, AFailedBatchEndsThePushWithWhatEarlierBatchesAchieved) {
  TempDir root;
  std::vector<FileEntry> files;
  for (int i = 0; i < 26; ++i) files.push_back(Local(root, fmt::format("doc{:02}.md", i), "# doc\n"));
  files.push_back(Local(root, "art/a.png", "\x89PNG a"));
  ScriptedServer server;
  // Only doc00.md is named as stored, yet all 25 documents of the batch count as pushed: an entry
  // missing from that list is not taken for a refusal.
  server.Push(ScriptedResponse(200, R"({"stored":[{"path":"doc00.md","id":"f0"}]})"));
  server.Push(ScriptedResponse(503, R"({"error":"down for maintenance"})"));
  Pushed pushed = Push(root, server, files);
  ASSERT_FALSE(pushed.result.err.ok());
  EXPECT_TRUE(pushed.result.err.message().starts_with("batch upload failed: "))
      << pushed.result.err.message();
  EXPECT_EQ(pushed.requests.size(), 2u);  // no binaries, no release
  EXPECT_EQ(pushed.result.pushed.size(), 25u);
}

// gone.md has a scan entry but no file, as when it is deleted between scan and push. The read
// error has to surface before anything reaches the server.
TEST(PushTest, UnreadableDocumentStopsThePushBeforeAnyRequest) {
  TempDir root;
  ScriptedServer server({ScriptedResponse(200, "{}")});
  Pushed pushed = Push(root, server, {FileEntry{"gone.md", platform::Sha256Hex("x"), 1, 1}});
  ASSERT_FALSE(pushed.result.err.ok());
  EXPECT_TRUE(pushed.result.err.message().starts_with("failed to read gone.md: "))
      << pushed.result.err.message();
  EXPECT_TRUE(pushed.requests.empty());
}

// Forty files are far more than the upper bound checked below, so a push that never stopped early
// could not pass by running out of files.
TEST(PushTest, TenFailedUploadsStopNewOnes) {
  TempDir root;
  std::vector<FileEntry> files;
  for (int i = 0; i < 40; ++i) files.push_back(Local(root, fmt::format("art/{:02}.png", i), "\x89PNG"));
  ScriptedServer server({ScriptedResponse(500, R"({"error":"storage down"})")});
  Pushed pushed = Push(root, server, files);
  ASSERT_FALSE(pushed.result.err.ok());
  // Uploads run side by side, so the name of the file in the error depends on timing and is
  // matched only up to its folder.
  EXPECT_TRUE(pushed.result.err.message().starts_with("upload failed for art/"))
      << pushed.result.err.message();
  // Ten failures stop the launcher; at most the seven other uploads in flight still finish.
  EXPECT_GE(pushed.requests.size(), static_cast<std::size_t>(maxBinaryUploadFailures));
  EXPECT_LE(pushed.requests.size(),
            static_cast<std::size_t>(maxBinaryUploadFailures + uploadConcurrency - 1));
  EXPECT_TRUE(pushed.result.pushed.empty());
  // A failed upload must leave none of its bytes in the progress.
  EXPECT_EQ(pushed.progress.DoneBytes, 0);
}

}  // namespace
}  // namespace vq::sync
