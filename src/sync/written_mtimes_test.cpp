// Times the cache records for files a pass wrote: the time on disk only while the file still
// holds what the pass recorded.
#include "sync/written_mtimes.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "sync/cached_manifest.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using protocol::FileEntry;

TEST(SettleWrittenMtimesTest, VouchesOnlyForFilesThatStillHoldTheRecordedContent) {
  testing::TempDir root;
  root.Write("pulled.md", "# Pulled\n");
  root.Write("crlf.md", "# Windows\r\nline\r\n");
  root.Write("art/pic.png", "\x89PNG\r\n");
  root.Write("merged.md", "# Merged\n\nand saved again by the user\n");
  root.Write("scanned.md", "# Changed since its scan\n");
  platform::FileSystem& fs = platform::FileSystem::Default();
  auto onDisk = [&](const std::string& rel) { return fs.Stat(root.Path(rel)).value().mtime_ns; };

  struct Case {
    FileEntry entry;
    int64_t want;  // a time that is not on disk; -2: the file's time on disk
  };
  constexpr int64_t kDisk = -2;
  const std::vector<Case> cases = {
      {{"pulled.md", platform::Sha256Hex("# Pulled\n"), 9, 0}, kDisk},
      // Markdown counts with its line breaks normalised, as the service hashes it.
      {{"crlf.md", platform::Sha256Hex("# Windows\nline\n"), 17, 0}, kDisk},
      // Other files count as their raw bytes.
      {{"art/pic.png", platform::Sha256Hex("\x89PNG\r\n"), 6, 0}, kDisk},
      // Written by the pass, then saved again before the cache: its new time must not vouch for
      // the pass's hash.
      {{"merged.md", platform::Sha256Hex("# Merged\n"), 9, 0}, staleMtime},
      // A time the scan took stays; so do folders and files that are gone (the cache leaves
      // those out).
      {{"scanned.md", platform::Sha256Hex("# Scanned\n"), 10, 1234}, 1234},
      {{"art/", "", 0, 0}, 0},
      {{"gone.md", platform::Sha256Hex("# Gone\n"), 7, 0}, 0},
  };
  std::vector<FileEntry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);

  settleWrittenMtimes(root.path(), entries);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int64_t want = cases[i].want == kDisk ? onDisk(cases[i].entry.Path) : cases[i].want;
    EXPECT_EQ(entries[i].Mtime, want) << cases[i].entry.Path;
    EXPECT_EQ(entries[i].Hash, cases[i].entry.Hash) << cases[i].entry.Path;
  }
}

}  // namespace
}  // namespace vq::sync
