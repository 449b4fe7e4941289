// The local trash end to end: files another machine deleted go into a trash batch on the next
// sync, vq trash list shows it, vq trash restore brings files back, and the sync after that
// pushes them to the service again.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

using TrashE2ETest = SyncMachinesTest;

// The batch id a listing starts with.
std::string BatchIdOf(const std::string& listing) { return listing.substr(0, listing.find(' ')); }

TEST_F(TrashE2ETest, FilesDeletedElsewhereCanBeListedAndRestored) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/NPCs/tanner.md", "# Tanner\n"},
      {"Library/NPCs/smith.md", "# Smith\n"},
      {"Library/Places/inn.md", "# Inn\n"},
  }));
  a_->Remove("Library/NPCs/tanner.md");
  a_->Remove("Library/Places");
  EXPECT_EQ(a_->Sync(), "  Deleting 2 file(s) from server...\nSynced: 2 deleted\n");

  const std::string out = b_->Sync();
  EXPECT_NE(out.find("  Moving 2 local file(s) to trash...\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Synced: 2 deleted\n")) << out;
  EXPECT_FALSE(b_->Exists("Library/NPCs/tanner.md"));
  EXPECT_FALSE(b_->Exists("Library/Places"));

  ProgramRun list = b_->Vq({"trash", "list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  const std::string id = BatchIdOf(list.out);
  EXPECT_EQ(id.size(), std::string("20261214-095710-3fa91c").size()) << list.out;
  EXPECT_TRUE(list.out.starts_with(id + " — 2 file(s), ")) << list.out;
  EXPECT_TRUE(list.out.ends_with(
      " ago\n  reason: server_delete\n  Library/NPCs/tanner.md\n  Library/Places/inn.md\n"))
      << list.out;

  ProgramRun unknown = b_->Vq({"trash", "restore", id, "Library/NPCs/smith.md"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')),
            "Error: path(s) not in batch " + id + ": Library/NPCs/smith.md");
  EXPECT_FALSE(b_->Exists("Library/NPCs/tanner.md"));

  // One file by name: the batch keeps the other and is marked reviewed.
  ProgramRun one = b_->Vq({"trash", "restore", id, "Library/Places/inn.md"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "Restored 1 file(s) from " + id +
                         ".\n\nNext sync will push the restored file(s) back to the server.\n");
  EXPECT_EQ(b_->Read("Library/Places/inn.md"), "# Inn\n");
  list = b_->Vq({"trash", "list"});
  EXPECT_TRUE(list.out.starts_with(id + " — 1 file(s), ")) << list.out;
  EXPECT_TRUE(list.out.ends_with(" ago  (reviewed)\n  reason: server_delete\n  Library/NPCs/tanner.md\n"))
      << list.out;

  // The rest with "latest"; a restored file whose place is taken is skipped and stays in trash.
  b_->Write("Library/NPCs/tanner.md", "# Another tanner\n");
  ProgramRun taken = b_->Vq({"trash", "restore", "latest"});
  EXPECT_EQ(taken.exit_code, 0) << taken.err;
  EXPECT_EQ(taken.out,
            "Restored 0 file(s) from " + id +
                ".\n\n1 file(s) skipped (path already exists locally):\n  Library/NPCs/tanner.md\n\n"
                "The trashed copies are still in .vq-trash. Move or delete the\nlocal file then re-run "
                "restore to recover them.\n\nNext sync will push the restored file(s) back to the server.\n");
  b_->Remove("Library/NPCs/tanner.md");
  ProgramRun rest = b_->Vq({"trash", "restore", "latest"});
  EXPECT_EQ(rest.out, "Restored 1 file(s) from " + id +
                          ".\n\nNext sync will push the restored file(s) back to the server.\n");
  EXPECT_EQ(b_->Read("Library/NPCs/tanner.md"), "# Tanner\n");
  EXPECT_EQ(b_->Vq({"trash", "list"}).out, "Trash is empty.\n");

  // The next sync puts them back on the service, and the other machine gets them again.
  const std::string back = b_->Sync();
  EXPECT_EQ(back, "  Pushing 2 markdown file(s)...\nSynced: 2 pushed\n");
  a_->Sync();
  EXPECT_EQ(a_->Read("Library/NPCs/tanner.md"), "# Tanner\n");
  EXPECT_EQ(a_->Read("Library/Places/inn.md"), "# Inn\n");
  ExpectConverged();
}

}  // namespace
}  // namespace vq::e2e
