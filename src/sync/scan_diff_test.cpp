#include "sync/scan_diff.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sync/manifest_cache.h"
#include "sync/pass_plan.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ScriptedServer;
using testing::TempDir;

constexpr std::string_view kHashA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// A project with a cache that knows one file under another hash, a server file, a folder and a
// refused file, so the bases leave some of them out.
struct Project {
  Project() {
    dir.Write("notes/a.md", "alpha");
    dir.Write("notes/b.md", "beta");
    dir.Mkdir("maps");
    std::vector<protocol::FileEntry> files = {{"notes/a.md", std::string(kHashA), 5, 1}};
    std::vector<protocol::ServerEntry> server = {{"id-a", "notes/a.md", std::string(kHashA), 5, ""},
                                                 {"id-m", "maps/", "", 0, ""},
                                                 {"id-r", "big.pdf", "", 9, "too_large"},
                                                 {"", "Old/Name.md", std::string(kHashA), 0, ""}};
    EXPECT_OK(SaveCache(dir.path(), files, server));
  }
  TempDir dir;
};

TEST(ScanDiffTest, SendsTheScanAndTheCachesBasesAndHandsBackThePlainForms) {
  for (int status : {200, 404}) {
    SCOPED_TRACE(status);
    Project project;
    std::ostringstream out;
    ScanResult scan = BuildManifest(project.dir.path(), out);
    ASSERT_OK(scan.error);
    const std::vector<protocol::FileEntry> entries = scan.FileEntries();
    const CachedManifest cache = scan.cache.ToManifest();

    ScriptedServer server({{status, status == 200 ? R"({"projectId":"p1","locked":true})"
                                                  : R"({"error":"Project not found"})"}});
    Client client = NewClient(httpx::NewClient(server.URL(), "key"));
    protocol::DiffRequest request;
    request.ProjectName = "Campaign";
    request.Holder = "host-1";
    ScanDiff sent = diffScan(client, request, scan);

    request.Files = entries;
    request.Bases = declaredBases(cache.ServerFiles);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, EncodeJsonText(request));
    EXPECT_EQ(request.Bases, (std::vector<protocol::DeclaredBase>{{"notes/a.md", std::string(kHashA)},
                                                                  {"Old/Name.md", std::string(kHashA)}}));
    EXPECT_EQ(sent.manifest, entries);
    EXPECT_EQ(sent.cache, cache);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_TRUE(scan.cache.serverFiles.empty());
    if (status == 200) {
      ASSERT_OK(sent.diff);
      EXPECT_EQ(sent.diff->ProjectID, "p1");
    } else {
      EXPECT_TRUE(sent.diff.error().Is(httpx::ErrProjectNotFound())) << sent.diff.error().message();
    }
  }
}

}  // namespace
}  // namespace vq::sync
