// Adopting settled documents into a local folder: what is written, said and counted when a path
// is refused, names a file the push did not send, or a write fails. The service's own answers
// are in push_pull_server_test.cpp.
#include "sync/adopt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/crypto.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using protocol::FileEntry;
using protocol::ReconciledFile;

ReconciledFile Settled(const std::string& path, std::string_view resolution, const std::string& content) {
  return ReconciledFile{path, std::string(resolution), platform::Sha256Hex(content), content};
}

TEST(AdoptReconciledTest, RefusedPathIsReportedAndAFailedWriteEndsWithTheCountsSoFar) {
  testing::TempDir root;
  root.Write("ok.md", "mine\n");
  root.Write("full/doc.md", "sent\n");
  root.Write("ignored.md", "not synced\n");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kCreateTemp, Error::New("no space left"), root.Path("full"));
  const std::vector<ReconciledFile> reconciled = {
      Settled("../out.md", protocol::kResolutionMerged, "merged\n"),
      Settled("ignored.md", protocol::kResolutionMerged, "merged\n"),
      Settled("ok.md", protocol::kResolutionConflict, "clashed\n"),
      Settled("full/doc.md", protocol::kResolutionMerged, "merged\n"),
      Settled("never.md", protocol::kResolutionMerged, "merged\n"),
  };
  std::vector<FileEntry> serverSide = {{"ok.md", platform::Sha256Hex("mine\n"), 5, 0},
                                       {"full/doc.md", platform::Sha256Hex("sent\n"), 5, 0}};
  std::vector<FileEntry> localSide = {{"OK.md", platform::Sha256Hex("mine\n"), 5, 7}};
  std::ostringstream out;
  adoptResult adopted = adoptReconciled(root.path(), reconciled, serverSide, localSide, out, fs);

  ASSERT_FALSE(adopted.err.ok());
  EXPECT_TRUE(adopted.err.message().starts_with("failed to write reconciled full/doc.md: "))
      << adopted.err.message();
  // A result for a file this push did not send is not written.
  EXPECT_EQ(root.Read("ignored.md"), "not synced\n");
  EXPECT_EQ(adopted.merged, 0);
  EXPECT_EQ(adopted.displaced, 1);
  EXPECT_EQ(
      out.str(),
      "  ⚠ Reconciled on the server but not written locally: ../out.md (refusing path with a \"..\" segment: "
      "\"../out.md\")\n"
      "  ⚠ Reconciled on the server but not written locally: ignored.md (it was not part of this push)\n"
      "  Conflict: ok.md (yours won where the two clashed; the rest of the server's edit is kept, and its "
      "copy "
      "is in this file's history)\n");
  EXPECT_EQ(root.Read("ok.md"), "clashed\n");
  // Both sides follow the written content, matched in any letter case, and are hashed again next time.
  const FileEntry settled{"", platform::Sha256Hex("clashed\n"), 8, 0};
  EXPECT_EQ(serverSide[0], (FileEntry{"ok.md", settled.Hash, settled.Size, 0}));
  EXPECT_EQ(localSide[0], (FileEntry{"OK.md", settled.Hash, settled.Size, 0}));
}

}  // namespace
}  // namespace vq::sync
