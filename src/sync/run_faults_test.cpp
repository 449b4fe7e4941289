// Whole passes against a scripted service that answers with hostile or broken records: paths
// that leave the project, renames onto files that take no part, downloads that do not match what
// was announced, answers that fill paths nobody asked for, and a push that fails part-way. The
// pass must write nothing outside its root, overwrite nothing local that takes no part, and say
// clearly what went wrong.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "base/json.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "sync/manifest_cache.h"
#include "sync/run.h"
#include "sync/safe_path.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::TempDir;

std::string Hash(std::string_view text) { return platform::Sha256Hex(text); }

// Every file below `dir` (recursively, forward-slash paths) with its content.
void Collect(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& into) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return;
  for (const auto& e : *entries) {
    const std::string path = dir + "/" + e.name;
    const std::string rel = prefix + e.name;
    if (platform::IsDir(fs, path)) {
      into[rel + "/"] = "";
      Collect(path, rel + "/", into);
    } else {
      auto content = fs.ReadFile(path);
      into[rel] = content.ok() ? *content : "<unreadable>";
    }
  }
}

std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  Collect(dir, "", tree);
  return tree;
}

// The project lives one folder below a base folder, so that a path climbing out of it lands in
// the base, where the test looks for it.
class RunFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { NewProject(); }

  // A fresh project folder (each case of a table starts from one).
  void NewProject() {
    cachedLocal_.clear();
    cachedServer_.clear();
    base_ = std::make_unique<TempDir>();
    root_ = base_->Mkdir("project");
  }

  Client ScriptedClient(const ScriptedServer& server) const {
    Client client = NewClient(httpx::NewClient(server.URL(), "tk_key"));
    client.HTTP.ClientKind = "cli";
    client.HTTP.MaxAttempts = 2;
    client.HTTP.Sleep = [](httpx::Duration) {};
    return client;
  }

  struct Pass {
    Result<SyncResult> result;
    std::string out;
  };

  Pass Run(const ScriptedServer& server) {
    Client client = ScriptedClient(server);
    std::ostringstream out;
    Result<SyncResult> result = sync::Run(root_, "Dragons", client, false, nullptr, out);
    return {std::move(result), out.str()};
  }

  void Write(const std::string& rel, const std::string& content) const {
    base_->Write("project/" + rel, content);
  }

  // The base holds the project and nothing else.
  void ExpectNothingOutside() const {
    auto entries = platform::FileSystem::Default().ReadDir(base_->path());
    ASSERT_OK(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "project");
  }

  // The project's files, leaving out sync's own bookkeeping in .vq.
  std::map<std::string, std::string> ProjectFiles() const {
    std::map<std::string, std::string> tree = Tree(root_);
    std::erase_if(tree, [](const auto& kv) { return kv.first.starts_with(".vq/"); });
    return tree;
  }

  static ScriptedResponse Diff(std::vector<ServerEntry> files, bool locked = true) {
    DiffResponse diff;
    diff.ProjectID = "p1";
    diff.ServerFiles = std::move(files);
    diff.Locked = locked;
    return ScriptedResponse(200, Marshal(Json(diff)));
  }

  static ScriptedResponse Download(std::vector<DownloadFile> files) {
    DownloadResponse answer;
    answer.Files = std::move(files);
    return ScriptedResponse(200, Marshal(Json(answer)));
  }

  static DownloadFile Document(const std::string& path, const std::string& content) {
    return DownloadFile{path,
                        Hash(content),
                        std::string(kContentTypeMarkdown),
                        content,
                        "",
                        static_cast<int64_t>(content.size())};
  }

  static ServerEntry OnServer(const std::string& path, const std::string& content,
                              const std::string& id = "") {
    return ServerEntry{id, path, Hash(content), static_cast<int64_t>(content.size()), ""};
  }

  // A file both sides held at the last sync, recorded in the manifest cache.
  void Synced(const std::string& path, const std::string& content, const std::string& id) {
    Write(path, content);
    cachedLocal_.push_back(FileEntry{path, Hash(content), static_cast<int64_t>(content.size()), 0});
    cachedServer_.push_back(OnServer(path, content, id));
    ASSERT_OK(SaveCache(root_, cachedLocal_, cachedServer_));
  }

  static std::vector<std::string> Paths(const ScriptedServer& server) {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests()) paths.push_back(r.path);
    return paths;
  }

  std::unique_ptr<TempDir> base_;
  std::string root_;
  std::vector<FileEntry> cachedLocal_;
  std::vector<ServerEntry> cachedServer_;
};

const std::string kNote = "# Note\n";
const std::string kMine = "# Mine, never synced\n";

// A server file whose path leaves the project (or names something this machine cannot hold)
// is never written outside the root; the pass fails with the guard's refusal and releases the
// lock it was granted.
TEST_F(RunFaultsTest, ServerPathsThatLeaveTheProjectAreRefused) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"../evil.md", R"(refusing path with a ".." segment: "../evil.md")"},
      {"notes/../../evil.md", R"(refusing path with a ".." segment: "notes/../../evil.md")"},
      {"/evil.md", R"(refusing path with an empty segment: "/evil.md")"},
      {"..\\evil.md", R"(refusing path with a ".." segment: "..\\evil.md")"},
      {"notes\\..\\..\\evil.md", R"(refusing path with a ".." segment: "notes\\..\\..\\evil.md")"},
      {"\\\\host\\share\\evil.md", R"(refusing rooted path: "\\\\host\\share\\evil.md")"},
      {"\\evil.md", R"(refusing rooted path: "\\evil.md")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NewProject();
    Write(".vqignore", "mine.md\n");
    Write("mine.md", kMine);
    ScriptedServer server;
    server.Push(Diff({OnServer(c.path, kNote)}));
    server.Push(Download({Document(c.path, kNote)}));
    server.Push(ScriptedResponse(200, "{}"));
    const auto before = ProjectFiles();

    Pass pass = Run(server);
    ASSERT_FALSE(pass.result.ok()) << pass.out;
    EXPECT_EQ(pass.result.error().message(), c.error);
    ExpectNothingOutside();
    EXPECT_EQ(ProjectFiles(), before);
    EXPECT_EQ(Paths(server).back(), "/api/sync/release");
  }
}

// Drive letters and names Windows reserves: on Windows they cannot be written (refused or set
// aside as unwritable); elsewhere they are ordinary names and land inside the project.
TEST_F(RunFaultsTest, DriveAndReservedNamesStayInsideTheProject) {
  for (const std::string path :
       {"C:/evil.md", "C:\\evil.md", "C:evil.md", "notes/aux.md", "notes/what?.md"}) {
    SCOPED_TRACE(path);
    NewProject();
    ScriptedServer server;
    server.Push(Diff({OnServer(path, kNote)}));
    server.Push(Download({Document(path, kNote)}));
    server.Push(ScriptedResponse(200, "{}"));

    Pass pass = Run(server);
    ExpectNothingOutside();
    auto written = safeJoin(root_, path);
    if (written.ok()) {
      ASSERT_OK(pass.result) << pass.out;
      EXPECT_EQ(platform::FileSystem::Default().ReadFile(*written).value_or(""), kNote);
      EXPECT_TRUE(written->starts_with(root_) && written->size() > root_.size() + 1) << *written;
    } else if (written.error().Is(ErrUnrepresentable())) {
      ASSERT_OK(pass.result) << pass.out;
      EXPECT_EQ(pass.result->Unwritable, std::vector<std::string>{path});
    } else {
      ASSERT_FALSE(pass.result.ok());
      EXPECT_EQ(pass.result.error().message(), written.error().message());
    }
  }
}

// A download answer may only fill what was asked for. A file it slips in (here one the project
// ignores) is refused before anything is written to it; a file it leaves out fails the pass
// rather than being recorded as pulled, which would make the next pass delete it on the server.
TEST_F(RunFaultsTest, DownloadAnswerFillsOnlyWhatWasAskedFor) {
  struct Case {
    std::string name;
    std::vector<DownloadFile> answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"slips in an ignored file",
       {Document("mine.md", "# Overwritten\n"), Document("new.md", kNote)},
       R"(the download answer holds "mine.md", which was not asked for (or was sent twice); nothing more was written)"},
      {"sends one file twice",
       {Document("new.md", kNote), Document("new.md", "# Again\n")},
       R"(the download answer holds "new.md", which was not asked for (or was sent twice); nothing more was written)"},
      {"leaves one out", {}, "the download answer left out new.md; the next sync asks for it again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewProject();
    Write(".vqignore", "mine.md\n");
    Write("mine.md", kMine);
    ScriptedServer server;
    server.Push(Diff({OnServer("new.md", kNote)}));
    server.Push(Download(c.answer));
    server.Push(ScriptedResponse(200, "{}"));

    Pass pass = Run(server);
    ASSERT_FALSE(pass.result.ok()) << pass.out;
    EXPECT_EQ(pass.result.error().message(), c.error);
    EXPECT_EQ(base_->Read("project/mine.md"), kMine);
    ExpectNothingOutside();
    // The failed pass recorded nothing, so the next one asks for new.md again.
    std::ostringstream ignored;
    CachedManifest cache = loadCache(root_, ignored);
    EXPECT_TRUE(cache.Files.empty());
    EXPECT_TRUE(cache.ServerFiles.empty());
  }
}

// A document or picture that arrives other than announced (size, hash, cut short) is asked for
// once more and, still wrong, never written: the synced copy stays as it was, no temporary file
// is left beside it, and the error names the file.
TEST_F(RunFaultsTest, CorruptDownloadsNeverReplaceTheSyncedCopy) {
  const std::string oldPicture = "\x89PNG old picture";
  const std::string newPicture = "\x89PNG new picture, longer";
  const std::string newNote = "# Note, edited on the web\n";
  struct Case {
    std::string name;
    std::string path;
    std::function<void(ScriptedServer&)> answer;
  };
  auto document = [&](std::string content, int64_t size) {
    DownloadFile file = Document("n.md", content);
    file.ContentHash = Hash(newNote);
    file.Size = size;
    return file;
  };
  auto picture = [&](ScriptedServer& server) {
    return DownloadFile{"art/x.png", Hash(newPicture),       "image/png",
                        "",          server.URL() + "/blob", static_cast<int64_t>(newPicture.size())};
  };
  auto cut = [&] {
    ScriptedResponse blob(200, newPicture, {}, "image/png");
    blob.cut_after = 6;
    return blob;
  };
  const int64_t noteSize = static_cast<int64_t>(newNote.size());
  const std::vector<Case> cases = {
      {"document of the wrong size", "n.md",
       [&](ScriptedServer& s) {
         for (int i = 0; i < 2; ++i) s.Push(Download({document(newNote + "tail", noteSize)}));
       }},
      {"document with the wrong hash", "n.md",
       [&](ScriptedServer& s) {
         for (int i = 0; i < 2; ++i) s.Push(Download({document("# Note, edited on the WEB\n", noteSize)}));
       }},
      {"picture cut short", "art/x.png",
       [&](ScriptedServer& s) {
         s.Push(Download({picture(s)}));
         s.Push(cut());
         s.Push(cut());
       }},
      {"picture with other bytes", "art/x.png",
       [&](ScriptedServer& s) {
         s.Push(Download({picture(s)}));
         for (int i = 0; i < 2; ++i)
           s.Push(ScriptedResponse(200, "\x89PNG new picture, LONGER", {}, "image/png"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewProject();
    Synced("n.md", kNote, "f1");
    Synced("art/x.png", oldPicture, "f2");
    const auto before = ProjectFiles();
    ScriptedServer server;
    const bool isNote = c.path == "n.md";
    server.Push(
        Diff({isNote ? OnServer("n.md", newNote, "f1") : OnServer("n.md", kNote, "f1"),
              isNote ? OnServer("art/x.png", oldPicture, "f2") : OnServer("art/x.png", newPicture, "f2")}));
    c.answer(server);
    server.Push(ScriptedResponse(200, "{}"));

    Pass pass = Run(server);
    ASSERT_FALSE(pass.result.ok()) << pass.out;
    EXPECT_EQ(pass.result.error().message(),
              "download of " + c.path + " was corrupt twice (size or hash mismatch); nothing was written");
    EXPECT_EQ(ProjectFiles(), before);
    ExpectNothingOutside();
  }
}

// A rename made on the server is followed locally only onto free ground. Onto a file this copy
// ignores, the file moved out of what this copy syncs: the old copy goes to the trash and the
// ignored file stays. Onto a local file that is not the renamed one, the local file stands and
// the renamed copy goes to the trash. A target outside the project is refused.
TEST_F(RunFaultsTest, ServerRenamesNeverLandOnLocalFiles) {
  const std::string kOther = "# B, written here\n";
  {
    SCOPED_TRACE("onto an ignored file");
    NewProject();
    Write(".vqignore", "mine.md\n");
    Write("mine.md", kMine);
    Synced("a.md", kNote, "f1");
    ScriptedServer server({Diff({OnServer("mine.md", kNote, "f1")}), ScriptedResponse(200, "{}")});
    Pass pass = Run(server);
    ASSERT_OK(pass.result) << pass.out;
    EXPECT_EQ(base_->Read("project/mine.md"), kMine);
    ASSERT_TRUE(pass.result->TrashBatch.has_value()) << pass.out;
    EXPECT_EQ(base_->Read("project/.vq-trash/" + pass.result->TrashBatch->BatchID + "/files/a.md"), kNote);
    EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), base_->Path("project/a.md")));
  }
  {
    SCOPED_TRACE("onto a local file that is not the renamed one");
    NewProject();
    Synced("a.md", kNote, "f1");
    Write("b.md", kOther);
    ScriptedServer server({Diff({OnServer("b.md", kNote, "f1")}), ScriptedResponse(200, "{}")});
    Pass pass = Run(server);
    ASSERT_OK(pass.result) << pass.out;
    // The local b.md stays and goes up as the winner of a known conflict; the renamed copy of
    // a.md is kept in the trash (and in the service's history).
    EXPECT_EQ(base_->Read("project/b.md"), kOther);
    ASSERT_TRUE(pass.result->TrashBatch.has_value()) << pass.out;
    EXPECT_EQ(base_->Read("project/.vq-trash/" + pass.result->TrashBatch->BatchID + "/files/a.md"), kNote);
    auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    auto sent = ParseJsonAs<BatchUploadRequest>(requests[1].body);
    ASSERT_OK(sent);
    ASSERT_EQ(sent->Files.size(), 1u);
    EXPECT_EQ(sent->Files[0].Content, kOther);
    EXPECT_TRUE(sent->Files[0].KnownConflict) << requests[1].body;
  }
  {
    SCOPED_TRACE("out of the project");
    NewProject();
    Synced("a.md", kNote, "f1");
    const auto before = ProjectFiles();
    ScriptedServer server({Diff({OnServer("../a.md", kNote, "f1")}), ScriptedResponse(200, "{}")});
    Pass pass = Run(server);
    ASSERT_FALSE(pass.result.ok()) << pass.out;
    EXPECT_EQ(pass.result.error().message(),
              R"(move to ../a.md: refusing path with a ".." segment: "../a.md")");
    EXPECT_EQ(ProjectFiles(), before);
    ExpectNothingOutside();
  }
}

// What the server sends back about a push (a merge result, links it fixed) replaces only files
// that this pass sent or that still hold what this copy last synced: an ignored file and a
// document with edits not yet pushed keep their content, and the edit goes up with its base.
TEST_F(RunFaultsTest, ServerResultsOverwriteOnlyFilesTheyAreAbout) {
  const std::string kEdited = "# C\n\nEdited here, links to [a](a.md).\n";
  NewProject();
  Write(".vqignore", "mine.md\n");
  Write("mine.md", kMine);
  Synced("a.md", kNote, "f1");
  Synced("c.md", "# C\n\nLinks to [a](a.md).\n", "f2");
  Write("c.md", kEdited);
  ASSERT_OK(platform::FileSystem::Default().Rename(base_->Path("project/a.md"), base_->Path("project/b.md")));

  MoveResponse moved;
  moved.Rewritten = {{"c.md", "# C\n\nLinks to [a](b.md).\n", Hash("# C\n\nLinks to [a](b.md).\n")},
                     {"mine.md", "# Overwritten by a move\n", Hash("# Overwritten by a move\n")}};
  BatchUploadResponse batch;
  batch.OK = true;
  batch.Uploaded = 1;
  batch.Stored = {{"c.md", "f2"}};
  batch.Reconciled = {{"mine.md", std::string(kResolutionMerged), Hash("# Overwritten by a merge\n"),
                       "# Overwritten by a merge\n"}};
  ScriptedServer server(
      {Diff({OnServer("a.md", kNote, "f1"), OnServer("c.md", "# C\n\nLinks to [a](a.md).\n", "f2")}),
       ScriptedResponse(200, Marshal(Json(moved))), ScriptedResponse(200, Marshal(Json(batch))),
       ScriptedResponse(200, "{}")});
  Pass pass = Run(server);
  ASSERT_OK(pass.result) << pass.out;
  EXPECT_EQ(base_->Read("project/mine.md"), kMine);
  EXPECT_EQ(base_->Read("project/c.md"), kEdited);
  EXPECT_NE(
      pass.out.find("  ⚠ Reconciled on the server but not written locally: mine.md (it was not part of this "
                    "push)\n"),
      std::string::npos)
      << pass.out;
  auto requests = server.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/api/sync/move");
  EXPECT_EQ(requests[2].path, "/api/sync/upload-batch");
  auto sent = ParseJsonAs<BatchUploadRequest>(requests[2].body);
  ASSERT_OK(sent);
  ASSERT_EQ(sent->Files.size(), 1u);
  EXPECT_EQ(sent->Files[0].Content, kEdited);
  EXPECT_EQ(sent->Files[0].BaseHash, Hash("# C\n\nLinks to [a](a.md).\n"));
}

// A push whose second batch fails until the retries run out: the pass fails with the batch's
// error, records what landed, pulls and deletes nothing, and releases the lock at the end. The
// next pass sends only what did not land.
TEST_F(RunFaultsTest, PushFailingPartWayKeepsWhatLandedAndPullsNothing) {
  NewProject();
  Synced("gone.md", "# Deleted on the web\n", "f-gone");
  std::vector<std::string> docs;
  for (int i = 0; i < 30; ++i) {
    docs.push_back(fmt::format("npcs/npc-{:02}.md", i));
    Write(docs.back(), fmt::format("# NPC {}\n", i));
  }
  BatchUploadResponse first;
  first.OK = true;
  first.Uploaded = 25;
  for (int i = 0; i < 25; ++i) first.Stored.push_back({docs[i], fmt::format("id-{}", i)});
  // The server lost gone.md and gained remote.md since the last sync.
  const std::vector<ServerEntry> before = {OnServer("remote.md", kNote, "f-remote")};
  ScriptedServer server({Diff(before), ScriptedResponse(200, Marshal(Json(first))),
                         ScriptedResponse(500, R"({"error":"database is locked"})"),
                         ScriptedResponse(500, R"({"error":"database is locked"})"),
                         ScriptedResponse(200, "{}")});
  Pass pass = Run(server);
  ASSERT_FALSE(pass.result.ok()) << pass.out;
  EXPECT_EQ(pass.result.error().message(),
            R"(batch upload failed: server error 500: {"error":"database is locked"})");
  EXPECT_EQ(Paths(server),
            (std::vector<std::string>{"/api/sync/diff", "/api/sync/upload-batch", "/api/sync/upload-batch",
                                      "/api/sync/upload-batch", "/api/sync/release"}));
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), base_->Path("project/remote.md")));
  EXPECT_EQ(base_->Read("project/gone.md"), "# Deleted on the web\n");

  // The next pass: the server holds the first 25 as they were sent.
  std::vector<ServerEntry> after = before;
  for (int i = 0; i < 25; ++i)
    after.push_back(OnServer(docs[i], fmt::format("# NPC {}\n", i), first.Stored[i].ID));
  BatchUploadResponse second;
  second.OK = true;
  second.Uploaded = 5;
  ScriptedServer next({Diff(after), ScriptedResponse(200, Marshal(Json(second))),
                       Download({Document("remote.md", kNote)}), ScriptedResponse(200, "{}")});
  Pass again = Run(next);
  ASSERT_OK(again.result) << again.out;
  auto requests = next.Requests();
  ASSERT_GE(requests.size(), 2u);
  auto sent = ParseJsonAs<BatchUploadRequest>(requests[1].body);
  ASSERT_OK(sent);
  std::vector<std::string> sentPaths;
  for (const BatchFileItem& f : sent->Files) sentPaths.push_back(f.Path);
  EXPECT_EQ(sentPaths, std::vector<std::string>(docs.begin() + 25, docs.end()));
  EXPECT_EQ(base_->Read("project/remote.md"), kNote);
}

}  // namespace
}  // namespace vq::sync
