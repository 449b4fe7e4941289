// Shared projects end to end: the owner grants folders of a project to a second account, which
// lists and clones its slice and syncs inside it; edits outside the granted folders stay local and
// are reported; taking folders back is announced, and a checkout left with nothing says so.
#include <gtest/gtest.h>

#include "server/project_admin.h"
#include "sync_machines.h"

namespace vq::e2e {
namespace {

constexpr char kPlayer[] = "pc@example.com";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class SharedE2ETest : public SyncMachinesTest {
 protected:
  void SetUp() override {
    SyncMachinesTest::SetUp();
    owner_ = NewMachine();
    owner_->Write("Library/NPCs/tanner.md", "# Tanner\n");
    owner_->Write("Library/Places/inn.md", "# Inn\n");
    owner_->Write("Library/Secrets/plot.md", "# The plot\n");
    owner_->Sync();
    player_ = NewMachine(kPlayer);
  }

  void Share(const std::vector<std::string>& folders) {
    ASSERT_OK(server::ShareProject(server().service().storage(), server().email(), "Keep", kPlayer, folders));
  }
  void Unshare(const std::vector<std::string>& folders) {
    ASSERT_OK(
        server::UnshareProject(server().service().storage(), server().email(), "Keep", kPlayer, folders));
  }

  std::unique_ptr<Machine> owner_, player_;
};

TEST_F(SharedE2ETest, SharedListsWhatOthersGranted) {
  ProgramRun none = player_->VqOutside({"shared"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "Nothing has been shared with you.\n");

  ASSERT_NO_FATAL_FAILURE(Share({"Library/NPCs", "Library/Places"}));
  ProgramRun some = player_->VqOutside({"shared"});
  EXPECT_EQ(some.exit_code, 0) << some.err;
  EXPECT_EQ(some.out, "Keep — gm\n  You hold: Library/NPCs, Library/Places\n  Clone:    vq clone @gm/Keep\n");
}

TEST_F(SharedE2ETest, CloneRefusesWhatIsNotShared) {
  ProgramRun r = player_->VqOutside({"clone", "@gm/Keep"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(FirstLine(r.err), "Error: @gm/Keep isn't shared with you — run `vq shared` to see what is");
  EXPECT_FALSE(player_->Exists(""));
}

TEST_F(SharedE2ETest, ASliceSyncsBothWaysAndWhatLiesOutsideIsReported) {
  ASSERT_NO_FATAL_FAILURE(Share({"Library/NPCs", "Library/Places"}));
  ProgramRun clone = player_->VqOutside({"clone", "@gm/Keep"});
  ASSERT_EQ(clone.exit_code, 0) << clone.err;
  EXPECT_TRUE(clone.out.starts_with("Cloning @gm/Keep (Library/NPCs, Library/Places) into " + player_->dir() +
                                    "...\n"))
      << clone.out;
  EXPECT_TRUE(clone.out.ends_with(" file(s). Run `vq sync` to keep in sync.\n")) << clone.out;
  Tree slice = player_->ReadTree();
  EXPECT_EQ(slice.at("Library/NPCs/tanner.md"), "# Tanner\n");
  EXPECT_EQ(slice.at("Library/Places/inn.md"), "# Inn\n");
  EXPECT_FALSE(slice.contains("Library/Secrets/plot.md"));
  const std::string remote = player_->Read(".vq/remote.json");
  EXPECT_NE(remote.find("\"ref\": \"@gm/Keep\""), std::string::npos) << remote;
  EXPECT_NE(remote.find("\"Library/NPCs\""), std::string::npos) << remote;
  EXPECT_EQ(player_->Sync(), "Already up to date.\n");

  // Inside the grant both ways; outside it stays on the player's disk and is reported on every
  // interactive sync.
  player_->Write("Library/NPCs/tanner.md", "# Tanner\n\nOwes the party money.\n");
  player_->Write("Library/Secrets/guess.md", "# My guess\n");
  owner_->Write("Library/Places/inn.md", "# Inn\n\nBurned down.\n");
  owner_->Write("Library/Secrets/plot.md", "# The plot\n\nThe tanner did it.\n");
  owner_->Sync();
  const std::string report =
      "1 file(s) sit outside the folders you were given and were not uploaded:\n  Library/Secrets/guess.md\n"
      "Move them inside your folders, or ask the project's owner for access.\n";
  const std::string out = player_->Sync();
  EXPECT_TRUE(out.starts_with(report)) << out;
  EXPECT_TRUE(out.ends_with("Synced: 1 pushed, 1 pulled\n")) << out;
  EXPECT_EQ(player_->Read("Library/Places/inn.md"), "# Inn\n\nBurned down.\n");
  EXPECT_EQ(player_->Read("Library/Secrets/guess.md"), "# My guess\n");
  EXPECT_FALSE(player_->ReadTree().contains("Library/Secrets/plot.md"));
  EXPECT_EQ(player_->Sync(), report + "Already up to date.\n");

  owner_->Sync();
  EXPECT_EQ(owner_->Read("Library/NPCs/tanner.md"), "# Tanner\n\nOwes the party money.\n");
  EXPECT_FALSE(owner_->Exists("Library/Secrets/guess.md"));
  EXPECT_EQ(ServerHashes().count("Library/Secrets/guess.md"), 0u);
}

TEST_F(SharedE2ETest, TakingFoldersBackIsAnnouncedAndFinallyEndsTheCheckout) {
  ASSERT_NO_FATAL_FAILURE(Share({"Library/NPCs", "Library/Places"}));
  ASSERT_EQ(player_->VqOutside({"clone", "@gm/Keep"}).exit_code, 0);

  ASSERT_NO_FATAL_FAILURE(Unshare({"Library/Places"}));
  owner_->Write("Library/Places/inn.md", "# Inn\n\nAfter the grant ended.\n");
  owner_->Sync();
  const std::string out = player_->Sync();
  EXPECT_TRUE(
      out.starts_with("Your access to Library/Places was withdrawn. Your local copies are left alone, but "
                      "nothing in there will sync again.\n"))
      << out;
  // Nothing is taken from the player's disk, and the owner's later edit does not arrive.
  EXPECT_EQ(player_->Read("Library/Places/inn.md"), "# Inn\n");
  EXPECT_NE(player_->Read(".vq/remote.json").find("\"Library/NPCs\""), std::string::npos);

  // Widening the grant announces only the gain.
  ASSERT_NO_FATAL_FAILURE(Share({"Library"}));
  const std::string wider = player_->Sync();
  EXPECT_TRUE(wider.starts_with("You now have access to Library.\n")) << wider;
  EXPECT_EQ(player_->Read("Library/Secrets/plot.md"), "# The plot\n");
  // The copy the player kept while the folder was withdrawn was never edited: the owner's later
  // edit wins over it without a conflict.
  EXPECT_EQ(player_->Read("Library/Places/inn.md"), "# Inn\n\nAfter the grant ended.\n") << wider;
  owner_->Sync();
  EXPECT_EQ(owner_->Read("Library/Places/inn.md"), "# Inn\n\nAfter the grant ended.\n");

  // With every grant gone the checkout stops syncing, and vq delete refuses it.
  ASSERT_NO_FATAL_FAILURE(Unshare({}));
  ProgramRun gone = player_->Vq({"sync"});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(FirstLine(gone.err),
            "Error: @gm/Keep is no longer shared with you — the owner may have taken the folders back, or "
            "removed the "
            "project. Your local copies are untouched; run `vq shared` to see what you hold");
  EXPECT_EQ(player_->Read("Library/NPCs/tanner.md"), "# Tanner\n");

  ProgramRun del = player_->Vq({"delete"});
  EXPECT_EQ(del.exit_code, 1);
  EXPECT_EQ(FirstLine(del.err),
            "Error: " + player_->dir() +
                " is a checkout of @gm/Keep, which you don't own — delete the folder to stop "
                "working on it");
  EXPECT_EQ(del.out, "");
  EXPECT_EQ(Probe().status, 200);
}

}  // namespace
}  // namespace vq::e2e
