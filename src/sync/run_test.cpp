// Whole passes of two project folders ("two machines") against a real tomekeep-server.
#include "sync/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "sync/trash_batch.h"
#include "testsupport/api_server.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::ApiServer;
using testing::TempDir;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ApiServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
  }

  // A machine is its own sync client (its own sync token); every test machine shares this
  // host's holder label.
  Client NewMachine() const {
    Client client = NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    client.HTTP.ClientKind = "cli";
    return client;
  }

  // One pass of `root` as `client`; returns what it printed, failing the test on an error.
  std::string Pass(const TempDir& root, Client& client, SyncResult* result = nullptr) {
    std::ostringstream out;
    Result<SyncResult> r = sync::Run(root.path(), "Dragons", client, false, nullptr, out);
    EXPECT_OK(r) << out.str();
    if (r.ok() && result != nullptr) *result = *r;
    return out.str();
  }

  // Whether another machine gets the project's lock right away: the pass released it.
  void ExpectLockFree() const {
    Client other = NewMachine();
    other.HTTP.SyncToken = platform::Sha256Hex("elsewhere");
    auto diff = other.Diff(DiffRequest{"Dragons", "", {}, {}, "elsewhere"});
    ASSERT_OK(diff);
    EXPECT_TRUE(diff->Locked);
    EXPECT_OK(other.Release(diff->ProjectID));
  }

  std::unique_ptr<ApiServer> server_;
};

TEST_F(RunTest, FirstPassPushesThenNothingIsLeftToDo) {
  TempDir laptop;
  laptop.Write("npcs/goblin.md", "# Goblin\n");
  laptop.Write("art/goblin.png", "\x89PNG\r\n\x1a\nxx");
  laptop.Mkdir("maps");
  Client client = NewMachine();

  SyncResult first;
  std::string out = Pass(laptop, client, &first);
  EXPECT_EQ(first.Pushed, 3) << out;
  EXPECT_NE(out.find("Synced: 3 pushed\n"), std::string::npos) << out;
  ExpectLockFree();

  SyncResult second;
  EXPECT_EQ(Pass(laptop, client, &second), "Already up to date.\n");
  EXPECT_EQ(second.Unchanged, 3);
  ExpectLockFree();
}

TEST_F(RunTest, TwoMachinesConvergeOnEditsRenamesAndDeletes) {
  TempDir laptop, desktop;
  laptop.Write("npcs/goblin.md", "# Goblin\n\nSmall.\n");
  laptop.Write("npcs/orc.md", "# Orc\n");
  laptop.Write("scenes/reef.md", "# Reef\n");
  Client a = NewMachine(), b = NewMachine();
  Pass(laptop, a);

  SyncResult pulled;
  std::string out = Pass(desktop, b, &pulled);
  EXPECT_EQ(pulled.Pulled, 3) << out;
  EXPECT_EQ(desktop.Read("npcs/goblin.md"), "# Goblin\n\nSmall.\n");

  // The laptop renames and deletes; the desktop edits another file.
  ASSERT_OK(platform::FileSystem::Default().Rename(laptop.Path("npcs/orc.md"), laptop.Path("npcs/orc-chief.md")));
  ASSERT_OK(platform::FileSystem::Default().Remove(laptop.Path("scenes/reef.md")));
  desktop.Write("npcs/goblin.md", "# Goblin\n\nSmall and mean.\n");
  out = Pass(laptop, a);
  EXPECT_NE(out.find("  Renaming 1 file(s) on server...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Deleting 1 file(s) from server...\n"), std::string::npos) << out;

  SyncResult result;
  out = Pass(desktop, b, &result);
  EXPECT_EQ(result.Renamed, 1) << out;
  EXPECT_EQ(result.Pushed, 1) << out;
  EXPECT_EQ(result.Deleted, 1) << out;
  ASSERT_TRUE(result.TrashBatch.has_value()) << out;
  EXPECT_EQ(result.TrashBatch->Reason, "server_delete");
  EXPECT_EQ(desktop.Read("npcs/orc-chief.md"), "# Orc\n");
  EXPECT_FALSE(platform::FileSystem::Default().Stat(desktop.Path("scenes/reef.md")).ok());
  EXPECT_EQ(desktop.Read(".vq-trash/" + result.TrashBatch->BatchID + "/files/scenes/reef.md"), "# Reef\n");
  ExpectLockFree();

  Pass(laptop, a);
  EXPECT_EQ(laptop.Read("npcs/goblin.md"), "# Goblin\n\nSmall and mean.\n");
  // The trash emptied scenes/ on the desktop, which the laptop had sent as an empty folder; the
  // desktop's scan now sees it as a new local folder and sends it once more.
  Pass(desktop, b);
  EXPECT_EQ(Pass(laptop, a), "Already up to date.\n");
  EXPECT_EQ(Pass(desktop, b), "Already up to date.\n");
}

TEST_F(RunTest, EditsOfOneDocumentOnBothMachinesMerge) {
  TempDir laptop, desktop;
  laptop.Write("npcs/mira.md", "# Mira\n\nPilot.\n\n## Wants\n\n- Her brother back.\n");
  Client a = NewMachine(), b = NewMachine();
  Pass(laptop, a);
  Pass(desktop, b);

  laptop.Write("npcs/mira.md", "# Mira\n\nPilot and smuggler.\n\n## Wants\n\n- Her brother back.\n");
  desktop.Write("npcs/mira.md", "# Mira\n\nPilot.\n\n## Wants\n\n- Her brother back.\n- A ship.\n");
  Pass(laptop, a);
  SyncResult merged;
  std::string out = Pass(desktop, b, &merged);
  EXPECT_EQ(merged.Merged, 1) << out;
  EXPECT_NE(out.find("  Merged: npcs/mira.md (your edit and the server's are both in it)\n"), std::string::npos)
      << out;
  const std::string both = "# Mira\n\nPilot and smuggler.\n\n## Wants\n\n- Her brother back.\n- A ship.\n";
  EXPECT_EQ(desktop.Read("npcs/mira.md"), both);
  Pass(laptop, a);
  EXPECT_EQ(laptop.Read("npcs/mira.md"), both);
  EXPECT_EQ(Pass(desktop, b), "Already up to date.\n");
}

}  // namespace
}  // namespace vq::sync
