// Push, pull and adoption against a real tomekeep-server on loopback (on Windows, the Linux one).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/crypto.h"
#include "sync/adopt.h"
#include "sync/content_hash.h"
#include "sync/pull.h"
#include "sync/push.h"
#include "testsupport/api_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ApiServer;
using testing::TempDir;

// Sorted, because parallel uploads finish in no fixed order and the expectations compare whole
// lists.
std::vector<std::string> PathsOf(const std::vector<FileEntry>& entries) {
  std::vector<std::string> paths;
  for (const FileEntry& e : entries) paths.push_back(e.Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Gives each test a server and two clients with different holders, which play two machines syncing
// the same project. Lock, Push and ServerFiles share pid_: it is empty at first, the first Lock
// fills it in, and later diffs pass it along.
class PushPullServerTest : public ::testing::Test {
 protected:
  // ASSERT_OK returns from SetUp on failure, so the clients are never built from a null server_.
  void SetUp() override {
    auto started = ApiServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
    client_ = ClientFor("host-1");
    other_ = ClientFor("host-2");
  }

  // The token is derived from the holder's name, so it is the same on every call for one holder
  // and differs between host-1 and host-2.
  Client ClientFor(const std::string& holder) const {
    Client client = NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    client.Holder = holder;
    client.HTTP.ClientKind = "cli";
    client.HTTP.SyncToken = platform::Sha256Hex(holder);
    return client;
  }

  // Takes the project's sync lock for `client`, as a pass's diff does; the project id.
  std::string Lock(const Client& client) {
    // The ASSERT macros need a void function, so this one records failures with EXPECT and returns
    // an empty id when the diff fails.
    auto diff = client.Diff(DiffRequest{"Dragons", pid_, {}, {}, client.Holder});
    EXPECT_OK(diff);
    if (!diff.ok()) return "";
    // Because of this expectation, calling Lock for the other client also checks that the previous
    // holder gave the lock back.
    EXPECT_TRUE(diff->Locked);
    pid_ = diff->ProjectID;
    return pid_;
  }

  // Makes the same diff as Lock, but with an empty holder. The tests call it between one client's
  // release and the other client's Lock, so it must not take the lock.
  std::vector<ServerEntry> ServerFiles() const {
    auto probe = client_.Diff(DiffRequest{"Dragons", pid_, {}, {}, ""});
    EXPECT_OK(probe);
    return probe.ok() ? probe->ServerFiles : std::vector<ServerEntry>{};
  }

  // The pointer refers into `files` and is null when the path is absent. Where a test passes the
  // temporary from ServerFiles(), the result may be used only within that same statement. Paths
  // are compared with exact case.
  const ServerEntry* ServerFile(const std::vector<ServerEntry>& files, std::string_view path) const {
    auto it = std::find_if(files.begin(), files.end(), [&](const ServerEntry& e) { return e.Path == path; });
    return it == files.end() ? nullptr : &*it;
  }

  // A scan entry of the file `rel` below `root`, hashed as the scan hashes it.
  static FileEntry Scanned(const TempDir& root, const std::string& rel) {
    // The size is the length read from disk. If hashing fails, the expectation records it and the
    // entry gets an empty hash, so no missing value is read.
    const std::string text = root.Read(rel);
    auto hashed = hashAndSize(root.Path(rel), static_cast<int64_t>(text.size()));
    EXPECT_OK(hashed);
    return FileEntry{rel, hashed.ok() ? hashed->hash : "", static_cast<int64_t>(text.size()), 1};
  }

  // Pushes `files` from `root` through `client`, which holds the lock, and releases it.
  pushResult Push(const Client& client, const TempDir& root, const std::vector<FileEntry>& files,
                  const pathHashes& bases = {}, const pathSet& conflicts = {}) {
    // Must come before pushFiles: it takes the lock and sets pid_, which is why the returned id
    // can be ignored.
    Lock(client);
    fileIDs ids;
    std::ostringstream out;
    pushResult pushed = pushFiles(root.path(), pid_, files, bases, conflicts, client, false, nullptr,
                                  LockRelease::kRelease, ids, out);
    last_output_ = out.str();
    return pushed;
  }

  // Declared before the clients, so it is destroyed after them.
  std::unique_ptr<ApiServer> server_;
  Client client_;
  Client other_;
  std::string pid_;
  std::string last_output_;
};

// Takes one entry of each sort through a single push, then compares four things: the printed
// lines, the result lists, the server's own listing, and whether the lock is free again.
TEST_F(PushPullServerTest, PushesDocumentsBinariesFoldersAndTombstones) {
  TempDir root;
  // The CRLF endings matter: the hash the scan computes must equal the one the server reports for
  // the normalised text.
  root.Write("npcs/goblin.md", "# Goblin\r\n\r\nSmall and mean.\r\n");
  root.Write("art/goblin.png", "\x89PNG\r\n\x1a\n" + std::string(300, 'p'));
  // One byte past presignThreshold, the smallest size above it.
  root.Write("maps/world.pdf", std::string(presignThreshold + 1, 'B'));
  // Neither markdown nor too large, so it is uploaded as a binary, and only the service's answer
  // marks it as unsupported.
  root.Write("notes/readme.txt", "not a kind the service keeps");
  const FileEntry goblin = Scanned(root, "npcs/goblin.md");
  // No such file is written to disk. The size alone makes it a tombstone, as 60000000 is more than
  // 52428800.
  const FileEntry huge{"art/huge.png", platform::Sha256Hex("huge"), 60'000'000, 1};  // never read
  const std::vector<FileEntry> files = {goblin,
                                        Scanned(root, "art/goblin.png"),
                                        Scanned(root, "maps/world.pdf"),
                                        Scanned(root, "notes/readme.txt"),
                                        FileEntry{"empty/", std::string(folderContentHash), 0, 0},
                                        huge};
  const std::string pid = Lock(client_);
  fileIDs ids;
  std::ostringstream out;
  pushResult result =
      pushFiles(root.path(), pid, files, {}, {}, client_, false, nullptr, LockRelease::kRelease, ids, out);
  ASSERT_OK(result.err);

  // The tombstone warning comes first because it is printed while the entries are sorted, before
  // any request. The binary count is of files sent, so it includes readme.txt. Only one line comes
  // from the upload tasks, which keeps the whole text the same on each run.
  EXPECT_EQ(out.str(),
            "  ⚠ Not stored: art/huge.png (57.2 MB exceeds 50.0 MB upload limit)\n"
            "  Pushing 1 markdown file(s) + 1 tombstone(s) + 1 folder(s)...\n"
            "  Pushing 3 binary file(s)...\n"
            "  ⚠ Not stored: notes/readme.txt (unsupported file type)\n");
  EXPECT_EQ(PathsOf(result.pushed),
            (std::vector<std::string>{"art/goblin.png", "empty/", "maps/world.pdf", "npcs/goblin.md"}));
  EXPECT_EQ(PathsOf(result.unsupported), (std::vector<std::string>{"art/huge.png", "notes/readme.txt"}));
  EXPECT_TRUE(result.reconciled.empty());
  EXPECT_TRUE(result.repairs.empty());

  // The service holds the document as it was synced (line endings normalised), under the hash
  // the scan computed, and the ids it gave every stored file are known.
  const std::vector<ServerEntry> server = ServerFiles();
  for (const FileEntry& stored : result.pushed) {
    // A folder has no content to compare, so only files are checked for hash and id.
    if (stored.Path.ends_with('/')) continue;
    SCOPED_TRACE(stored.Path);
    const ServerEntry* entry = ServerFile(server, stored.Path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Hash, stored.Hash);
    EXPECT_EQ(ids.get(stored.Path), entry->ID);
  }
  // The two unsupported files differ on the server: the oversized one is listed with its reason,
  // while the refused text file leaves no entry.
  const ServerEntry* tombstone = ServerFile(server, "art/huge.png");
  ASSERT_NE(tombstone, nullptr);
  EXPECT_EQ(tombstone->RejectionReason, kTombstoneTooLarge);
  EXPECT_EQ(ServerFile(server, "notes/readme.txt"), nullptr);

  // The release after the binaries freed the lock.
  EXPECT_FALSE(Lock(other_).empty());
}

// Uses the size that gives a tombstone in the test above, but with `dev` true, so the entry passes
// the size check and goes on to the binaries.
TEST_F(PushPullServerTest, DevEnvironmentUploadsFilesAboveTheLimit) {
  TempDir root;
  root.Write("art/huge.png", "\x89PNG\r\n\x1a\n");
  FileEntry huge = Scanned(root, "art/huge.png");
  huge.Size = 60'000'000;  // what the scan saw; the upload reads the file as it is now
  const std::string pid = Lock(client_);
  fileIDs ids;
  std::ostringstream out;
  pushResult result =
      pushFiles(root.path(), pid, {huge}, {}, {}, client_, true, nullptr, LockRelease::kRelease, ids, out);
  ASSERT_OK(result.err);
  // There is no batch line: without documents, folders or tombstones no batch is sent, and the
  // release is the separate call after the binary.
  EXPECT_EQ(out.str(), "  Pushing 1 binary file(s)...\n");
  EXPECT_EQ(PathsOf(result.pushed), std::vector<std::string>{"art/huge.png"});
  EXPECT_NE(ServerFile(ServerFiles(), "art/huge.png"), nullptr);
}

// The service's answers to edits on both sides: a document merged three ways against its base, a
// document with no base that the upload wins, and a binary with a stale base.
class ReconcileServerTest : public PushPullServerTest {
 protected:
  // Plays three rounds in order: this machine pushes a first version, the other machine replaces
  // it, and this machine then pushes edits still based on the first version. Each Push ends by
  // releasing the lock, which lets the next client take it.
  void SetUp() override {
    PushPullServerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // code would go on with no server.
    if (HasFatalFailure()) return;
    root_.Write("a.md", "one\ntwo\nthree\n");
    root_.Write("b.md", "first\n");
    root_.Write("c.png", "\x89PNG first");
    const std::vector<FileEntry> v1 = {Scanned(root_, "a.md"), Scanned(root_, "b.md"),
                                       Scanned(root_, "c.png")};
    ASSERT_OK(Push(client_, root_, v1).err);
    // The first version's hashes serve as the bases, the last state both machines had in common.
    // The paths are already lower case, as the keys must be.
    for (const FileEntry& e : v1) bases_[e.Path] = e.Hash;

    // Another machine edits all three.
    TempDir theirs;
    theirs.Write("a.md", "one (theirs)\ntwo\nthree\n");
    theirs.Write("b.md", "second (theirs)\n");
    theirs.Write("c.png", "\x89PNG theirs");
    const std::vector<FileEntry> v2 = {Scanned(theirs, "a.md"), Scanned(theirs, "b.md"),
                                       Scanned(theirs, "c.png")};
    ASSERT_OK(Push(other_, theirs, v2, bases_).err);

    // This machine edits them too and pushes, a.md against its base, b.md as if it had none.
    root_.Write("a.md", "one\ntwo\nthree (mine)\n");
    root_.Write("b.md", "second (mine)\n");
    root_.Write("c.png", "\x89PNG mine");
    local_ = {Scanned(root_, "a.md"), Scanned(root_, "b.md"), Scanned(root_, "c.png")};
    // b.md is left out of the bases, so its lookup gives an empty base and there is no common text
    // to merge from. a.md has one and can be merged, while c.png's base is older than what the
    // server now holds.
    result_ = Push(client_, root_, local_, {{"a.md", bases_["a.md"]}, {"c.png", bases_["c.png"]}});
    ASSERT_OK(result_.err);
    // Documents are recorded before binaries and in the order given, so a.md is at index 0, which
    // a later test relies on.
    serverSide_ = result_.pushed;
    serverSide_.insert(serverSide_.end(), result_.unsupported.begin(), result_.unsupported.end());
  }

  TempDir root_;
  pathHashes bases_;
  std::vector<FileEntry> local_;
  pushResult result_;
  std::vector<FileEntry> serverSide_;
  // Their edit of the first line and ours of the third around the untouched second: the changes do
  // not overlap, so one text holds both.
  const std::string merged_ = "one (theirs)\ntwo\nthree (mine)\n";
};

// Of the three answers one is a merge and two are conflicts, hence the counts 1 and 2. The merged
// text must reach the disk, while b.md keeps its local text because the local copy won.
TEST_F(ReconcileServerTest, MergedAndConflictAnswersAreAdopted) {
  ASSERT_EQ(result_.reconciled.size(), 3u);
  std::ostringstream out;
  // adoptReconciled updates the list in place, so it gets a copy and local_ stays as the scan
  // recorded it.
  std::vector<FileEntry> localSide = local_;
  adoptResult adopted = adoptReconciled(root_.path(), result_.reconciled, serverSide_, localSide, out);
  ASSERT_OK(adopted.err);
  EXPECT_EQ(adopted.merged, 1);
  EXPECT_EQ(adopted.displaced, 2);
  const std::string text = out.str();
  // Each line is searched for separately, so the order of the three is not checked.
  EXPECT_NE(text.find("  Merged: a.md (your edit and the server's are both in it)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  Conflict: b.md (your copy won; the server's is in this file's history)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  Conflict: c.png (your copy won; the server's is in this file's history)\n"),
            std::string::npos)
      << text;

  EXPECT_EQ(root_.Read("a.md"), merged_);
  EXPECT_EQ(root_.Read("b.md"), "second (mine)\n");
  const std::string mergedHash = platform::Sha256Hex(merged_);
  // Both lists must take on the merged hash and its 30 bytes. If only one did, the next pass would
  // see a change where there is none.
  for (const auto* side : {&serverSide_, &localSide}) {
    auto a = std::find_if(side->begin(), side->end(), [](const FileEntry& e) { return e.Path == "a.md"; });
    ASSERT_NE(a, side->end());
    EXPECT_EQ(*a, (FileEntry{"a.md", mergedHash, static_cast<int64_t>(merged_.size()), 0}));
  }
  EXPECT_EQ(ServerFile(ServerFiles(), "a.md")->Hash, mergedHash);
}

// The file changes after the push but before the adoption, so the disk no longer matches local_.
// Writing the merge then would overwrite the newer edit.
TEST_F(ReconcileServerTest, MergedDocumentEditedDuringThePassIsLeftAlone) {
  root_.Write("a.md", "edited again while the pass ran\n");
  std::ostringstream out;
  std::vector<FileEntry> localSide = local_;
  adoptResult adopted = adoptReconciled(root_.path(), result_.reconciled, serverSide_, localSide, out);
  ASSERT_OK(adopted.err);
  EXPECT_EQ(adopted.merged, 0);  // counted once the merge is in the local copy
  EXPECT_NE(
      out.str().find("  Left a.md alone — it changed on disk during the sync (it was edited). Your copy "
                     "stands; the next sync merges it.\n"),
      std::string::npos)
      << out.str();
  EXPECT_EQ(root_.Read("a.md"), "edited again while the pass ran\n");
  // Only the server side records the merge, so the next pass pushes the user's edit.
  EXPECT_EQ(serverSide_[0].Path, "a.md");
  EXPECT_EQ(serverSide_[0].Hash, platform::Sha256Hex(merged_));
  EXPECT_EQ(localSide, local_);
}

TEST_F(PushPullServerTest, PullWritesFilesAndFoldersAndLeavesLocalEditsAlone) {
  TempDir source;
  source.Write("npcs/goblin.md", "# Goblin\n");
  source.Write("npcs/orc.md", "# Orc (server)\n");
  source.Write("npcs/elf.md", "# Elf (server)\n");
  source.Write("lore/new.md", "# New (server)\n");
  source.Write("art/map.png", "\x89PNG " + std::string(5000, 'm'));
  std::vector<FileEntry> entries;
  for (const char* rel : {"npcs/goblin.md", "npcs/orc.md", "npcs/elf.md", "lore/new.md", "art/map.png"}) {
    entries.push_back(Scanned(source, rel));
  }
  ASSERT_OK(Push(other_, source, entries).err);

  // This machine's scan saw its own orc.md and elf.md; then, before the download, the user edited
  // orc.md, deleted elf.md and created lore/new.md. Its folder Art differs from the server's art
  // only in letter case.
  TempDir root;
  root.Write("npcs/orc.md", "# Orc (mine)\n");
  root.Write("npcs/elf.md", "# Elf (mine)\n");
  root.Mkdir("Art");
  // Taken before the edits below, so the hashes describe what the scan saw. lore/new.md is missing
  // because it did not exist yet, which is how its later appearance can be noticed.
  const pathHashes scanned = {{"npcs/orc.md", Scanned(root, "npcs/orc.md").Hash},
                              {"npcs/elf.md", Scanned(root, "npcs/elf.md").Hash}};
  root.Write("npcs/orc.md", "# Orc (mine, edited again)\n");
  ASSERT_OK(platform::FileSystem::Default().Remove(root.Path("npcs/elf.md")));
  root.Write("lore/new.md", "# New (mine, after the scan)\n");

  // The folder maps/ gets no size and adds no bytes, but it counts as an item: 5 files and 1
  // folder make the 6 given to the accountant.
  pathSizes sizes;
  int64_t totalBytes = 0;
  for (const FileEntry& e : entries) {
    sizes[e.Path] = e.Size;
    totalBytes += e.Size;
  }
  // Each report overwrites the one before, so only the final state is compared. Declared before
  // the accountant, whose callback refers to it.
  SyncProgress last;
  progressAccountant prog([&](const SyncProgress& p) { last = p; }, 6, totalBytes);
  const std::string pid = Lock(client_);
  std::ostringstream out;
  auto pulled =
      PullFiles(root.path(), pid,
                {"maps/", "npcs/goblin.md", "npcs/orc.md", "npcs/elf.md", "lore/new.md", "art/map.png"},
                sizes, scanned, client_, &prog, LockRelease::kRelease, out);
  ASSERT_OK(pulled);

  EXPECT_EQ(
      out.str(),
      "  Pulling 5 file(s) + 1 folder(s)...\n"
      "  Left npcs/orc.md alone — it changed on disk during the sync (it was edited). Your copy stands; the "
      "next sync merges it.\n"
      "  Left npcs/elf.md alone — it changed on disk during the sync (it was removed). Your copy stands; the "
      "next sync merges it.\n"
      "  Left lore/new.md alone — it changed on disk during the sync (it was created). Your copy stands; the "
      "next sync merges it.\n");
  // Six paths were requested and three left alone.
  EXPECT_EQ(pulled->pulled, 3);  // maps/, goblin, map
  EXPECT_EQ(pulled->unwritable, (std::vector<std::string>{"npcs/orc.md", "npcs/elf.md", "lore/new.md"}));
  EXPECT_TRUE(platform::IsDir(platform::FileSystem::Default(), root.Path("maps")));
  EXPECT_EQ(root.Read("npcs/goblin.md"), "# Goblin\n");
  EXPECT_EQ(root.Read("npcs/orc.md"), "# Orc (mine, edited again)\n");
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), root.Path("npcs/elf.md")));
  EXPECT_EQ(root.Read("lore/new.md"), "# New (mine, after the scan)\n");
  EXPECT_EQ(root.Read("Art/map.png"), source.Read("art/map.png"));
  // The names are read from the directory because on a case-insensitive file system a lookup of
  // "art" would find the existing "Art".
  auto top = platform::FileSystem::Default().ReadDir(root.path());
  ASSERT_OK(top);
  EXPECT_EQ(std::count_if(top->begin(), top->end(), [](const auto& e) { return e.name == "art"; }), 0);
  // Files left alone count as handled too: the progress ends at 6 of 6 with all bytes, although
  // only three items were written.
  EXPECT_EQ(last, (SyncProgress{6, 6, totalBytes, totalBytes}));

  // The download carried the release.
  EXPECT_FALSE(Lock(other_).empty());
}

}  // namespace
}  // namespace vq::sync
