// Pull against a scripted service, for the answers a real one does not give: refused, corrupt
// and cut-short downloads, names this machine cannot hold, and the exact requests sent.
#include "sync/pull.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "base/json.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "sync/disk_moved.h"
#include "testsupport/fault_fs.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::FaultFs;
using testing::FsOp;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::TempDir;

const std::string kPicture = "\x89PNG picture bytes";
const std::string kNote = "# Note\n";

Client ScriptedClient(const ScriptedServer& server) {
  Client client = NewClient(httpx::NewClient(server.URL(), "tk_key"));
  client.Holder = "host-1";
  client.HTTP.MaxAttempts = 1;
  return client;
}

ScriptedResponse Answer(const DownloadResponse& files) { return ScriptedResponse(200, Marshal(Json(files))); }

DownloadFile Markdown(const std::string& path, const std::string& content, const std::string& announced) {
  return DownloadFile{path, platform::Sha256Hex(announced),        std::string(kContentTypeMarkdown), content,
                      "",   static_cast<int64_t>(announced.size())};
}

DownloadFile Picture(const ScriptedServer& server, const std::string& path) {
  return DownloadFile{path, platform::Sha256Hex(kPicture), "image/png",
                      "",   server.URL() + "/blob",        static_cast<int64_t>(kPicture.size())};
}

ScriptedResponse Blob(std::string body) { return ScriptedResponse(200, std::move(body), {}, "image/png"); }

ScriptedResponse CutBlob() {
  ScriptedResponse cut = Blob(kPicture);
  cut.cut_after = 5;
  return cut;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = platform::FileSystem::Default().ReadDir(dir);
  if (entries.ok()) {
    for (const auto& e : *entries) names.push_back(e.name);
  }
  return names;
}

// The hashes a scan of `root` sees now at `paths`, as the pass hands them to the pull.
pathHashes ScannedNow(const TempDir& root, const std::vector<std::string>& paths) {
  pathHashes scanned;
  for (const std::string& p : paths) scanned[p] = platform::Sha256Hex(root.Read(p));
  return scanned;
}

struct Pulled {
  Result<PullResult> result;
  std::string out;
};

Pulled Pull(const TempDir& root, const Client& client, const std::vector<std::string>& paths,
            LockRelease release = LockRelease::kKeep, const pathHashes& scanned = {},
            platform::FileSystem& fs = platform::FileSystem::Default()) {
  std::ostringstream out;
  auto result = PullFiles(root.path(), "p1", paths, {}, scanned, client, nullptr, release, out, fs);
  return {std::move(result), out.str()};
}

TEST(PullTest, BlobRefusedFailsThePullAndKeepsTheLocalFile) {
  TempDir root;
  root.Write("art/x.png", "old");
  ScriptedServer server;
  server.Push(Answer({{Picture(server, "art/x.png")}}));
  server.Push(ScriptedResponse(403, "<Error>AccessDenied</Error>", {}, "application/xml"));
  Pulled pulled =
      Pull(root, ScriptedClient(server), {"art/x.png"}, LockRelease::kKeep, ScannedNow(root, {"art/x.png"}));
  ASSERT_FALSE(pulled.result.ok());
  EXPECT_EQ(pulled.result.error().message(),
            "failed to download binary art/x.png: blob download failed (403)");
  EXPECT_EQ(root.Read("art/x.png"), "old");
  EXPECT_EQ(Names(root.Path("art")), std::vector<std::string>{"x.png"});
  EXPECT_EQ(server.RequestCount(), 2u);  // a refusal is not fetched again
}

// A binary whose bytes are not what the answer announced is fetched once more; still wrong, it is
// not written, the pull goes on with the other files and then fails naming it.
TEST(PullTest, CorruptOrCutShortBlobIsFetchedOnceMoreAndNeverWritten) {
  struct Case {
    const char* name;
    std::vector<ScriptedResponse> blobs;
    bool written;
  };
  const std::vector<Case> cases = {
      {"wrong bytes twice", {Blob("\x89PNG other bytes!!"), Blob("\x89PNG other bytes!!")}, false},
      {"too long twice", {Blob(kPicture + "x"), Blob(kPicture + "x")}, false},
      {"cut short twice", {CutBlob(), CutBlob()}, false},
      {"wrong bytes, then right", {Blob("\x89PNG other bytes!!"), Blob(kPicture)}, true},
      {"cut short, then right", {CutBlob(), Blob(kPicture)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.Write("art/x.png", "old");
    ScriptedServer server;
    server.Push(Answer({{Picture(server, "art/x.png"), Markdown("after.md", kNote, kNote)}}));
    for (const ScriptedResponse& blob : c.blobs) server.Push(blob);
    Pulled pulled = Pull(root, ScriptedClient(server), {"art/x.png", "after.md"}, LockRelease::kKeep,
                         ScannedNow(root, {"art/x.png"}));

    EXPECT_EQ(root.Read("after.md"), kNote);
    EXPECT_EQ(Names(root.Path("art")), std::vector<std::string>{"x.png"});  // no temporary left
    EXPECT_EQ(server.RequestCount(), 3u);
    if (c.written) {
      ASSERT_OK(pulled.result);
      EXPECT_EQ(pulled.result->pulled, 2);
      EXPECT_EQ(root.Read("art/x.png"), kPicture);
    } else {
      ASSERT_FALSE(pulled.result.ok());
      EXPECT_EQ(pulled.result.error().message(),
                "download of art/x.png was corrupt twice (size or hash mismatch); nothing was written");
      EXPECT_EQ(root.Read("art/x.png"), "old");
    }
  }
}

TEST(PullTest, CorruptDocumentIsAskedForOnceMore) {
  const std::string bad = "# Note, garbled\n";
  for (bool secondGood : {true, false}) {
    SCOPED_TRACE(secondGood);
    TempDir root;
    root.Write("n.md", "old");
    ScriptedServer server;
    server.Push(Answer({{Markdown("n.md", bad, kNote)}}));
    server.Push(Answer({{Markdown("n.md", secondGood ? kNote : bad, kNote)}}));
    Pulled pulled = Pull(root, ScriptedClient(server), {"n.md"}, LockRelease::kRelease, ScannedNow(root, {"n.md"}));

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/sync/download");
    // The second request asks for that file alone; the first already carried the release.
    EXPECT_EQ(requests[1].body, R"({"projectId":"p1","paths":["n.md"],"deviceId":"host-1"})");
    if (secondGood) {
      ASSERT_OK(pulled.result);
      EXPECT_EQ(root.Read("n.md"), kNote);
    } else {
      ASSERT_FALSE(pulled.result.ok());
      EXPECT_EQ(pulled.result.error().message(),
                "download of n.md was corrupt twice (size or hash mismatch); nothing was written");
      EXPECT_EQ(root.Read("n.md"), "old");
    }
  }
}

// The user saves the file just as its new content is down, before the rename: the save stands
// and the file is reported left alone, whether the scan saw the file (then edited) or not (then
// created). The new content goes with its temporary file.
TEST(PullTest, ASaveMadeWhileTheFileIsPulledIsNeverReplaced) {
  struct Case {
    const char* name;
    bool document;
    bool scanned;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"document edited", true, true, "it was edited"},
      {"document created", true, false, "it was created"},
      {"picture edited", false, true, "it was edited"},
      {"picture created", false, false, "it was created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rel = c.document ? "npcs/mira.md" : "art/map.png";
    TempDir root;
    pathHashes scanned;
    if (c.scanned) {
      root.Write(rel, "as scanned");
      scanned[rel] = platform::Sha256Hex("as scanned");
    }
    ScriptedServer server;
    server.Push(Answer({{c.document ? Markdown(rel, kNote, kNote) : Picture(server, rel)}}));
    server.Push(Blob(kPicture));
    FaultFs fs;
    // The temporary file gets its mode once its content is complete and flushed.
    fs.Before(FsOp::kChmod, [&](const std::string&) { root.Write(rel, "saved meanwhile"); });
    Pulled pulled = Pull(root, ScriptedClient(server), {rel}, LockRelease::kKeep, scanned, fs);

    ASSERT_OK(pulled.result);
    EXPECT_EQ(root.Read(rel), "saved meanwhile");
    EXPECT_EQ(pulled.result->pulled, 0);
    EXPECT_EQ(pulled.result->unwritable, std::vector<std::string>{rel});
    EXPECT_EQ(pulled.out, "  Pulling 1 file(s)...\n" + leftAloneLine(rel, {true, c.why}));
    EXPECT_EQ(Names(filepath::Dir(root.Path(rel))), std::vector<std::string>{filepath::Base(rel)});
  }
}

// Files are written several at once, yet lines and the error come as if one after another: a
// slow first file's line comes before a quick second's, and the first file's failure is the one
// returned even when a later file failed before it.
TEST(PullTest, LinesAndTheErrorFollowTheAnswersOrder) {
  constexpr std::chrono::milliseconds kSlow{300};
  TempDir root;
  root.Write("art/x.png", "as scanned");
  root.Write("b.md", "as scanned");
  const pathHashes scanned = {{"art/x.png", platform::Sha256Hex("as scanned")},
                              {"b.md", platform::Sha256Hex("as scanned")}};
  root.Write("art/x.png", "edited");
  root.Write("b.md", "edited");
  ScriptedServer server;
  server.Push(Answer({{Picture(server, "art/x.png"), Markdown("b.md", kNote, kNote)}}));
  server.Push(ScriptedResponse(200, kPicture, {}, "image/png", kSlow));
  Pulled pulled = Pull(root, ScriptedClient(server), {"art/x.png", "b.md"}, LockRelease::kKeep, scanned);
  ASSERT_OK(pulled.result);
  EXPECT_EQ(pulled.out, "  Pulling 2 file(s)...\n" + leftAloneLine("art/x.png", {true, "it was edited"}) +
                            leftAloneLine("b.md", {true, "it was edited"}));
  EXPECT_EQ(pulled.result->unwritable, (std::vector<std::string>{"art/x.png", "b.md"}));

  ScriptedServer failing;
  failing.Push(Answer({{Picture(failing, "art/y.png"), Markdown("notes/c.md", kNote, kNote)}}));
  failing.Push(ScriptedResponse(403, "<Error>AccessDenied</Error>", {}, "application/xml", kSlow));
  FaultFs fs;
  fs.FailOn(FsOp::kCreateTemp, Error::New("disk full"), root.Path("notes"));
  Pulled failed =
      Pull(root, ScriptedClient(failing), {"art/y.png", "notes/c.md"}, LockRelease::kKeep, {}, fs);
  ASSERT_FALSE(failed.result.ok());
  EXPECT_EQ(failed.result.error().message(),
            "failed to download binary art/y.png: blob download failed (403)");
}

// A pull flushes each folder it wrote into once, after the last rename into it, and fails when
// that flush fails: a file is not pulled until its rename would survive a power cut.
TEST(PullTest, FlushesEachFolderOnceAfterItsRenames) {
  const std::vector<std::string> paths = {"a/1.md", "b/2.md", "a/3.md", "a/4.md", "b/5.md"};
  DownloadResponse files;
  for (const std::string& path : paths) files.Files.push_back(Markdown(path, kNote, kNote));
  TempDir root;
  ScriptedServer server;
  server.Push(Answer(files));
  FaultFs fs;
  Pulled pulled = Pull(root, ScriptedClient(server), paths, LockRelease::kKeep, {}, fs);
  ASSERT_OK(pulled.result);
  EXPECT_EQ(pulled.result->pulled, 5);

  std::map<std::string, int> flushes;
  for (const testing::FsCall& call : fs.calls()) {
    const std::string dir = filepath::Dir(call.path);
    if (call.op == FsOp::kSyncDir) ++flushes[call.path];
    if (call.op == FsOp::kRename || call.op == FsOp::kRenameNoReplace) {
      EXPECT_FALSE(flushes.contains(dir)) << "a rename into " << dir << " after its flush";
    }
  }
  EXPECT_EQ(flushes, (std::map<std::string, int>{{root.Path("a"), 1}, {root.Path("b"), 1}}));

  TempDir again;
  server.Push(Answer(files));
  fs.FailOn(FsOp::kSyncDir, Error::New("disk on fire"), again.Path("b"));
  Pulled unflushed = Pull(again, ScriptedClient(server), paths, LockRelease::kKeep, {}, fs);
  ASSERT_FALSE(unflushed.result.ok());
  EXPECT_EQ(unflushed.result.error().message(),
            "failed to flush folder " + again.Path("b") + ": disk on fire");
}

TEST(PullTest, DocumentHashedWithNormalisedLineEndingsIsAccepted) {
  const std::string windows = "# Note\r\n";
  TempDir root;
  ScriptedServer server;
  DownloadFile file = Markdown("n.md", windows, windows);
  file.ContentHash = platform::Sha256Hex(kNote);
  server.Push(Answer({{file}}));
  Pulled pulled = Pull(root, ScriptedClient(server), {"n.md"});
  ASSERT_OK(pulled.result);
  EXPECT_EQ(root.Read("n.md"), windows);
}

// A file renamed here in letter case only keeps its spelling: the pull replaces it rather than
// leaving it alone as removed (which it did on every pass) or writing a second file beside it.
TEST(PullTest, AFileSpelledInAnotherCaseHereIsReplacedUnderItsOwnName) {
  TempDir root;
  root.Write("npcs/Mira.md", "# Mira\n");
  ScriptedServer server;
  server.Push(Answer({{Markdown("npcs/mira.md", kNote, kNote)}}));
  std::ostringstream out;
  auto pulled =
      PullFiles(root.path(), "p1", {"npcs/mira.md"}, {}, {{"npcs/mira.md", platform::Sha256Hex("# Mira\n")}},
                ScriptedClient(server), nullptr, LockRelease::kKeep, out);
  ASSERT_OK(pulled);
  EXPECT_EQ(pulled->pulled, 1) << out.str();
  EXPECT_TRUE(pulled->unwritable.empty()) << out.str();
  EXPECT_EQ(Names(root.Path("npcs")), std::vector<std::string>{"Mira.md"});
  EXPECT_EQ(root.Read("npcs/Mira.md"), kNote);
}

TEST(PullTest, UnstorableNamesAreSetAsideAndHostilePathsFail) {
  const std::string tooLong = "notes/" + std::string(256, 'x') + ".md";
  TempDir root;
  ScriptedServer server;
  server.Push(Answer({{Markdown(tooLong, kNote, kNote), Markdown("notes/ok.md", kNote, kNote)}}));
  Pulled pulled = Pull(root, ScriptedClient(server), {tooLong, "notes/ok.md"});
  ASSERT_OK(pulled.result);
  EXPECT_EQ(pulled.result->pulled, 1);
  EXPECT_EQ(pulled.result->unwritable, std::vector<std::string>{tooLong});
  EXPECT_EQ(root.Read("notes/ok.md"), kNote);

  ScriptedServer hostile;
  hostile.Push(Answer({{Markdown("notes/../../evil.md", kNote, kNote)}}));
  Pulled refused = Pull(root, ScriptedClient(hostile), {"notes/../../evil.md"});
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error().message(), R"(refusing path with a ".." segment: "notes/../../evil.md")");
}

TEST(PullTest, FoldersOnlySendTheReleaseThemselves) {
  const std::string tooLong = std::string(256, 'f') + "/";
  for (LockRelease release : {LockRelease::kRelease, LockRelease::kKeep}) {
    TempDir root;
    ScriptedServer server({ScriptedResponse(200, "{}")});
    Pulled pulled = Pull(root, ScriptedClient(server), {"maps/", "maps/inner/", tooLong}, release);
    ASSERT_OK(pulled.result);
    EXPECT_EQ(pulled.out, "  Pulling 3 folder(s)...\n");
    EXPECT_EQ(pulled.result->pulled, 2);
    EXPECT_EQ(pulled.result->unwritable, std::vector<std::string>{tooLong});
    EXPECT_TRUE(platform::IsDir(platform::FileSystem::Default(), root.Path("maps/inner")));
    auto requests = server.Requests();
    if (release == LockRelease::kRelease) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].path, "/api/sync/release");
      EXPECT_EQ(requests[0].body, R"({"projectId":"p1"})");
    } else {
      EXPECT_TRUE(requests.empty());
    }
  }
}

TEST(DiskMovedSinceTest, ComparesWithTheHashTheScanSaw) {
  TempDir root;
  root.Write("doc.md", "line\r\n");
  root.Write("pic.png", "line\r\n");
  root.Mkdir("folder.md");
  const std::string normalised = platform::Sha256Hex("line\n");
  const std::string raw = platform::Sha256Hex("line\r\n");
  struct Case {
    const char* rel;
    std::string want;
    bool moved;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"doc.md", normalised, false, ""},       // documents hash with line endings normalised
      {"doc.md", raw, true, "it was edited"},  //
      {"pic.png", raw, false, ""},             // other files hash raw
      {"missing.md", "", false, ""},           // the scan saw nothing there: nothing to check
      {"missing.md", raw, true, "it was removed"},
      {"folder.md", raw, true, "it could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const diskMove move = diskMovedSince(root.Path(c.rel), c.want);
    EXPECT_EQ(move.moved, c.moved);
    EXPECT_EQ(move.why, c.why);
  }
}

}  // namespace
}  // namespace vq::sync
