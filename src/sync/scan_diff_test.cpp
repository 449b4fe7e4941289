/*
 * Runs diffScan, decodeDiffAnswer and toPlain over real scans of temporary folders, with a
 * scripted server giving the answers. The compact path is checked against the plain one: the body
 * sent must equal the JSON of a request built from the plain lists, and the decoded answer must
 * match what the general decoder makes of the same text. Order matters in these tests, because
 * decoding adds text to the scan's strings and toPlain empties the scan. Anything to be compared
 * later is therefore copied or counted first.
 */
#include "sync/scan_diff.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/path.h"
#include "sync/manifest_cache.h"
#include "sync/pass_plan.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ScriptedServer;
using testing::TempDir;

// The cache holds notes/a.md under kHashA; an answer that gives it kHashB is a change on the
// server, so its text cannot all be shared with the cached entry.
constexpr std::string_view kHashA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view kHashB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A project with a cache that knows one file under another hash, a server file, a folder and a
// refused file, so the bases leave some of them out; names that need escapes in JSON.
struct Project {
  // The member initialisers below have run before this body starts, so cachedServer is already
  // filled when SaveCache takes it.
  Project() {
    dir.Write("notes/a.md", "alpha");
    // A quote needs an escape in JSON; a Windows name cannot hold one.
    dir.Write(filepath::kSeparator == '/' ? "notes/b \"quoted\".md" : "notes/b 'quoted'.md", "beta");
    dir.Write("notes/ünïcode.md", "gamma");
    dir.Mkdir("maps");
    // The hash and the time 1 are made up. As the time does not match the file's, the scan hashes
    // notes/a.md itself instead of taking kHashA.
    std::vector<protocol::FileEntry> files = {{"notes/a.md", std::string(kHashA), 5, 1}};
    EXPECT_OK(SaveCache(dir.path(), files, cachedServer));
  }
  TempDir dir;
  // Only entries with a content hash become bases: notes/a.md and Old/Name.md do, the latter even
  // without an id, while the folder and the refused file have an empty hash and are left out.
  std::vector<protocol::ServerEntry> cachedServer = {{"id-a", "notes/a.md", std::string(kHashA), 5, ""},
                                                     {"id-m", "maps/", "", 0, ""},
                                                     {"id-r", "big.pdf", "", 9, "too_large"},
                                                     {"", "Old/Name.md", std::string(kHashA), 0, ""}};
};

// EXPECT_OK rather than ASSERT_OK, since a fatal assertion can only be used in a function that
// returns void.
ScanResult Scan(const Project& project) {
  std::ostringstream out;
  ScanResult scan = BuildManifest(project.dir.path(), out);
  EXPECT_OK(scan.error);
  return scan;
}

TEST(ScanDiffTest, SendsTheScanAndTheCachesBasesOnEveryAttemptAndKeepsTheAnswer) {
  Project project;
  ScanResult scan = Scan(project);
  // Both plain copies are taken before the request, as toPlain later empties the scan they come
  // from.
  const std::vector<protocol::FileEntry> entries = scan.FileEntries();
  const CachedManifest cache = scan.cache.ToManifest();

  protocol::DiffResponse answer;
  answer.ProjectID = "p1";
  answer.Locked = true;
  answer.ServerFiles = {{"id-a", "notes/a.md", std::string(kHashB), 5, ""},  // changed on the server
                        {"id-r", "big.pdf", "", 9, "too_large"},
                        {"id-n", "new/ñ.md", std::string(kHashA), 3, ""}};
  answer.Regions = {"notes/"};
  // The 502 makes the client try again, so the body has to be produced a second time from its
  // start, and the answer reader begins afresh.
  ScriptedServer server({{502, "bad gateway"}, {200, EncodeJsonText(answer)}});
  Client client = NewClient(httpx::NewClient(server.URL(), "key"));
  // Without this the retry would really wait.
  client.HTTP.Sleep = [](httpx::Duration) {};
  protocol::DiffRequest request;
  request.ProjectName = "Campaign";
  request.ProjectID = "p1";
  request.Holder = "host-1";
  ScanDiff sent = diffScan(client, request, scan);

  // diffScan was given only the head. The files and bases are added now to build the body it
  // should have written from the scan.
  request.Files = entries;
  request.Bases = declaredBases(cache.ServerFiles);
  EXPECT_EQ(request.Bases, (std::vector<protocol::DeclaredBase>{{"notes/a.md", std::string(kHashA)},
                                                                {"Old/Name.md", std::string(kHashA)}}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& got : requests) {
    EXPECT_EQ(got.body, EncodeJsonText(request));
    // The length is worked out before the body is written, so a miscount, for instance over an
    // escaped quote or a two-byte letter, would show here.
    EXPECT_EQ(got.Header("Content-Length"), std::to_string(got.body.size()));
  }

  ASSERT_OK(sent.diff);
  EXPECT_EQ(sent.diff->ProjectID, "p1");
  EXPECT_TRUE(sent.diff->Locked);
  EXPECT_EQ(sent.diff->Regions, answer.Regions);
  // The server list is handed over in sent.serverFiles instead, in compact form.
  EXPECT_TRUE(sent.diff->ServerFiles.empty());
  // The compact entries point into the strings of this scan's cache, so they can only be turned
  // plain together with the same scan, and before its cache is dropped.
  PlainLists plain = toPlain(scan, sent.serverFiles);
  EXPECT_EQ(plain.manifest, entries);
  EXPECT_EQ(plain.cache, cache);
  EXPECT_EQ(plain.serverFiles, answer.ServerFiles);
  EXPECT_TRUE(scan.entries.empty());
}

// This folder has no cache file, so there are no bases to declare, and the head sets neither id
// nor holder.
TEST(ScanDiffTest, ARequestWithoutBasesIdOrHolderLeavesThemOut) {
  TempDir dir;
  dir.Write("a.md", "alpha");
  std::ostringstream out;
  ScanResult scan = BuildManifest(dir.path(), out);
  ASSERT_OK(scan.error);
  ScriptedServer server({{200, "{}"}});
  Client client = NewClient(httpx::NewClient(server.URL(), "key"));
  protocol::DiffRequest request;
  request.ProjectName = "Campaign";
  ASSERT_OK(diffScan(client, request, scan).diff);
  // diffScan leaves the entries in place, so they can still be read after sending.
  request.Files = scan.FileEntries();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].body, EncodeJsonText(request));
}

// The key ServerFiles starts with a capital, which the stream reader does not settle by itself.
// diffScan then sends the same body again and decodes the whole text, hence two equal requests.
TEST(ScanDiffTest, AnAnswerTheStreamCannotBeSureOfIsAskedForAgainAndReadWhole) {
  Project project;
  ScanResult scan = Scan(project);
  ScriptedServer server(
      {{200, R"({"projectId":"p1","ServerFiles":[{"id":"x","path":"a.md","contentHash":"h"}]})"}});
  Client client = NewClient(httpx::NewClient(server.URL(), "key"));
  protocol::DiffRequest request;
  request.ProjectName = "Campaign";
  ScanDiff sent = diffScan(client, request, scan);
  ASSERT_OK(sent.diff);
  EXPECT_EQ(sent.diff->ProjectID, "p1");
  EXPECT_EQ(toPlain(scan, sent.serverFiles).serverFiles,
            (std::vector<protocol::ServerEntry>{{"x", "a.md", "h", 0, ""}}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST(ScanDiffTest, AnAnswerThatRepeatsTheCacheAddsNoText) {
  Project project;
  ScanResult scan = Scan(project);
  protocol::DiffResponse answer;
  answer.ServerFiles = project.cachedServer;
  // Counted after the scan, whose own cache text is already in, so growth could only come from the
  // answer.
  const size_t before = scan.cache.strings.size();
  std::vector<CompactManifest::Server> kept;
  ASSERT_OK(decodeDiffAnswer(EncodeJsonText(answer), scan.cache, kept));
  EXPECT_EQ(scan.cache.strings.size(), before);
  EXPECT_EQ(toPlain(scan, kept).serverFiles, project.cachedServer);
}

TEST(ScanDiffTest, TextTheReaderIsNotSureOfGoesToTheGeneralDecoder) {
  struct Case {
    std::string text;
    std::vector<protocol::ServerEntry> kept;
    // Left empty where the text decodes, or where only agreement with the general decoder's
    // message is checked, as for the text that breaks off.
    std::string error;
  } cases[] = {
      // A key in other letter case is the general decoder's to read.
      {R"({"projectId":"p1","ServerFiles":[{"id":"x","path":"a.md","contentHash":"h","SizeBytes":2}]})",
       {{"x", "a.md", "h", 2, ""}},
       ""},
      {R"({"projectId":"p1","serverFiles":[{"id":"n","path":"new.md"},{"path":"a.md","sizeBytes":"2"}]})",
       {},
       "POST /api/sync/diff: bad response: serverFiles[1].sizeBytes: expected integer, got string"},
      {R"({"projectId":"p1","serverFiles":[)", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case needs a project and scan of its own: toPlain empties the scan, and the string
    // count must start from an untouched cache.
    Project project;
    ScanResult scan = Scan(project);
    const size_t before = scan.cache.strings.size();
    std::vector<CompactManifest::Server> kept;
    auto decoded = decodeDiffAnswer(c.text, scan.cache, kept);
    auto general = ParseJsonAs<protocol::DiffResponse>(c.text);
    // In the second case the entry for new.md is complete before sizeBytes "2" fails as a string,
    // so the checks below show that an entry already kept is taken back.
    ASSERT_EQ(decoded.ok(), general.ok());
    if (!general.ok()) {
      EXPECT_EQ(decoded.error().message(), "POST /api/sync/diff: bad response: " + general.error().message());
      if (!c.error.empty()) {
        EXPECT_EQ(decoded.error().message(), c.error);
      }
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(scan.cache.strings.size(), before);  // what the reader kept before it gave up is gone
      continue;
    }
    EXPECT_EQ(decoded->ProjectID, general->ProjectID);
    EXPECT_EQ(toPlain(scan, kept).serverFiles, c.kept);
  }
}

}  // namespace
}  // namespace vq::sync
