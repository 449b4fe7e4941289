/*
 * Checks the quick test against the full planning in a real folder. Each case stores a small
 * synced project in a cache, changes the cache's server list, the folder or the server's answer,
 * scans again and asks surelyUpToDate. The expected yes or no is checked first; planPass then runs
 * on plain copies of the same lists, and where the quick test vouched, the plan must be up to date
 * too.
 */
#include "sync/up_to_date.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sync/manifest_cache.h"
#include "sync/pass_plan.h"
#include "sync/scan_diff.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;

constexpr std::string_view kOtherHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A project synced once: its cache holds the scan and a server list of the same files with ids.
// Each case changes the answer, the cache's server list or the folder before the pass's scan.
struct Case {
  const char* name;
  // Runs after the first scan and before the cache is saved, so folder edits show up only in the
  // second scan; list edits reach the cache but not the answer.
  std::function<void(TempDir&, std::vector<protocol::ServerEntry>& cachedServer)> before;
  std::function<void(std::vector<protocol::ServerEntry>& answer)> answer;
  // False means the quick test must answer nothing; what the plan holds is not checked then.
  bool sure;
};

TEST(UpToDateTest, VouchesOnlyForPassesThePlanningFindsNothingToDo) {
  auto none = [](auto&&...) {};
  const Case cases[] = {
      {"in step", none, none, true},
      {"a file the scan excludes, on the server only",
       [](TempDir& dir, auto&) {
         // The case stays sure, so neither the ignore file nor the folder it excludes may count as
         // new here.
         dir.Write(".vqignore", "drafts/\n");
         dir.Write("drafts/x.md", "draft");
       },
       [](auto& answer) {
         answer.push_back({"id-d", "drafts/x.md", std::string(kOtherHash), 4, ""});
       },
       true},
      {"refused content unchanged here",
       [](TempDir&, auto& cached) { cached[1].RejectionReason = "too_large"; },
       [](auto& answer) { answer[1].RejectionReason = "too_large"; }, true},
      {"changed on the server", none, [](auto& answer) { answer[0].Hash = std::string(kOtherHash); }, false},
      {"renamed on the server", none, [](auto& answer) { std::swap(answer[0].ID, answer[1].ID); }, false},
      {"deleted on the server", none, [](auto& answer) { answer.pop_back(); }, false},
      {"new on the server", none,
       [](auto& answer) {
         answer.push_back({"id-n", "new.md", std::string(kOtherHash), 4, ""});
       },
       false},
      {"the server's spelling in other letter case", none,
       [](auto& answer) { answer[0].Path = "NOTES/A.md"; }, false},
      {"edited here", [](TempDir& dir, auto&) { dir.Write("notes/a.md", "alpha, edited"); }, none, false},
      {"new here", [](TempDir& dir, auto&) { dir.Write("notes/c.md", "gamma"); }, none, false},
      {"refused content edited here",
       [](TempDir& dir, auto& cached) {
         // Both server lists carry the refusal, so only the edit below separates the folder from
         // what was cached.
         cached[1].RejectionReason = "too_large";
         dir.Write("notes/b.md", "beta, edited");
       },
       [](auto& answer) { answer[1].RejectionReason = "too_large"; }, false},
      {"a cached server entry without its file on the server",
       [](TempDir&, auto& cached) {
         cached.push_back({"id-g", "gone.md", std::string(kOtherHash), 1, ""});
       },
       none, false},
      {"a folder entry with another hash on the server", none,
       [](auto& answer) {
         for (auto& e : answer) {
           if (e.Path == "empty/") e.Hash = std::string(kOtherHash);
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("notes/a.md", "alpha");
    dir.Write("notes/b.md", "beta");
    dir.Write("maps/town.png", "\x89PNG");
    dir.Mkdir("empty");
    std::ostringstream out;
    ScanResult first = BuildManifest(dir.path(), out);
    ASSERT_OK(first.error);
    std::vector<protocol::ServerEntry> cachedServer;
    for (const protocol::FileEntry& e : first.FileEntries()) {
      cachedServer.push_back({"id-" + e.Path, e.Path, e.Hash, e.Size, ""});
    }
    // Copied before the case runs, so that an entry added to the cached list, such as gone.md, is
    // absent from the answer.
    std::vector<protocol::ServerEntry> answer = cachedServer;
    c.before(dir, cachedServer);
    ASSERT_OK(SaveCache(dir.path(), first.FileEntries(), cachedServer));
    c.answer(answer);

    ScanResult scan = BuildManifest(dir.path(), out);
    ASSERT_OK(scan.error);
    protocol::DiffResponse diff;
    diff.ServerFiles = answer;
    std::vector<CompactManifest::Server> serverFiles;
    // Goes through the JSON decoder because surelyUpToDate needs the server list kept in the
    // strings of scan.cache.
    ASSERT_OK(decodeDiffAnswer(EncodeJsonText(diff), scan.cache, serverFiles));
    ExcludedPaths scope(scan.excluded);
    const std::optional<size_t> hidden = surelyUpToDate(scan, serverFiles, scope);
    EXPECT_EQ(hidden.has_value(), c.sure);

    const std::vector<std::string> excluded = scan.excluded;
    PlainLists plain = toPlain(scan, serverFiles);
    std::ostringstream planned;
    const PassPlan plan = planPass(std::move(plain.manifest), excluded, std::move(plain.serverFiles),
                                   std::move(plain.cache), planned);
    if (hidden) {
      EXPECT_TRUE(plan.upToDate());
      // With one hidden file the planning's output must start with "  Leaving 1 file"; stopping at
      // "file" also admits a plural. At zero the prefix is empty and matches whatever was printed.
      const std::string leaving = *hidden > 0 ? fmt::format("  Leaving {} file", *hidden) : "";
      EXPECT_TRUE(planned.str().starts_with(leaving)) << planned.str();
    }
  }
}

}  // namespace
}  // namespace vq::sync
