// vq sync and vq clone end to end: two or three machines (homes and project folders) run the
// built vq against one real tomekeep-server; after both sides synced, the folders, the service and
// a fresh clone must hold the same tree.
#include <gtest/gtest.h>

#include "sync_machines.h"

namespace vq::e2e {
namespace {

using SyncE2ETest = SyncMachinesTest;

TEST_F(SyncE2ETest, FirstSyncUploadsAndCloneGetsTheSameTree) {
  auto a = NewMachine();
  a->Write("Library/NPCs/tanner.md", "# Tanner\n");
  a->Write("Library/Spells/fireball.md", "# Fireball\n");
  // An empty folder is synced as an item of its own, so two files and this folder make "3 pushed".
  a->Mkdir("Library/Empty");
  EXPECT_EQ(a->Sync(), "  Pushing 2 markdown file(s) + 1 folder(s)...\nSynced: 3 pushed\n");
  EXPECT_EQ(ServerHashes(), Hashes(a->ReadTree()));
  EXPECT_EQ(a->Sync(), "Already up to date.\n");

  auto b = NewMachine();
  ProgramRun clone = b->VqOutside({"clone", "Keep"});
  EXPECT_EQ(clone.exit_code, 0) << clone.err;
  // The closing count includes the folder too: 2 files and 1 folder are reported as "Cloned 3
  // file(s)".
  EXPECT_EQ(
      clone.out,
      "Cloning \"Keep\" into " + b->dir() +
          "...\n  Pulling 2 file(s) + 1 folder(s)...\nCloned 3 file(s). Run `vq sync` to keep in sync.\n");
  EXPECT_EQ(b->ReadTree(), a->ReadTree());
  EXPECT_EQ(b->Sync(), "Already up to date.\n");

  // A second clone into the same folder is refused before anything is asked of the server.
  ProgramRun again = b->VqOutside({"clone", "Keep"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.err.starts_with("Error: " + b->dir() + " is already an vq project\n")) << again.err;
}

TEST_F(SyncE2ETest, CreateEditDeleteRenameAndMoveOnBothSidesConverge) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/NPCs/tanner.md", "# Tanner\n\nSells leather.\n"},
      {"Library/NPCs/smith.md", "# Smith\n"},
      {"Library/NPCs/guard.md", "# Guard\n"},
      {"Library/Places/inn.md", "# Inn\n"},
      {"Library/Places/docks.md", "# Docks\n\nSee [the inn](inn.md).\n"},
      {"Library/Spells/fireball.md", "# Fireball\n"},
      {"Library/Spells/shield.md", "# Shield\n"},
      {"Library/Items/sword.md", "# Sword\n"},
      {"Library/Items/axe.md", "# Axe\n"},
  }));

  // Machine A: edit, delete, create, rename a file, move a folder.
  a_->Write("Library/NPCs/tanner.md", "# Tanner\n\nSells leather and furs.\n");
  // A and B change different paths throughout, so each change should survive on both sides with no
  // conflict to settle.
  a_->Remove("Library/NPCs/guard.md");
  a_->Write("Library/NPCs/new-a.md", "# From A\n");
  a_->Move("Library/Places/docks.md", "Library/Places/harbour.md");
  // The target's parent folder, Library/Magic, doesn't exist at the start, so the move also brings
  // a new folder level into the sync.
  a_->Move("Library/Spells", "Library/Magic/Spells");
  // Machine B: edit, delete, create a file and an empty folder, rename a folder.
  b_->Write("Library/NPCs/smith.md", "# Smith\n\nForges blades.\n");
  b_->Remove("Library/Places/inn.md");
  b_->Write("Library/NPCs/new-b.md", "# From B\n");
  b_->Mkdir("Library/Quests");
  b_->Move("Library/Items", "Library/Gear");

  // Three passes are needed: A uploads its changes, B takes them and uploads its own, and A's
  // second pass fetches B's. With only two, A would lack B's changes.
  a_->Sync();
  const std::string b_out = b_->Sync();
  // A's deletion reaches B through B's trash, never by removing the file outright.
  EXPECT_NE(b_out.find("  Moving 1 local file(s) to trash...\n"), std::string::npos) << b_out;
  a_->Sync();

  // Folders appear in the tree under keys ending in a slash, which is how the moved folders and
  // the empty Quests folder can be checked below.
  const Tree tree = a_->ReadTree();
  for (const char* gone : {"Library/NPCs/guard.md", "Library/Places/inn.md", "Library/Places/docks.md",
                           "Library/Spells/", "Library/Items/"}) {
    EXPECT_FALSE(tree.contains(gone)) << gone;
  }
  EXPECT_EQ(tree.at("Library/NPCs/tanner.md"), "# Tanner\n\nSells leather and furs.\n");
  EXPECT_EQ(tree.at("Library/NPCs/smith.md"), "# Smith\n\nForges blades.\n");
  for (const char* there : {"Library/NPCs/new-a.md", "Library/NPCs/new-b.md", "Library/Places/harbour.md",
                            "Library/Magic/Spells/fireball.md", "Library/Magic/Spells/shield.md",
                            "Library/Gear/sword.md", "Library/Gear/axe.md", "Library/Quests/"}) {
    EXPECT_TRUE(tree.contains(there)) << there;
  }
  ExpectConverged();
}

// Sets an edit on B against a move and a deletion on A. The edit must follow the moved file to its
// new path, and an edited file must win over its deletion.
TEST_F(SyncE2ETest, AnEditIsKeptWhenTheOtherSideMovedOrDeletedTheFile) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/NPCs/tanner.md", "# Tanner\n"},
      {"Library/NPCs/smith.md", "# Smith\n"},
      {"Library/NPCs/guard.md", "# Guard\n"},
  }));
  a_->Move("Library/NPCs/tanner.md", "Library/Folk/tanner.md");
  a_->Remove("Library/NPCs/smith.md");
  b_->Write("Library/NPCs/tanner.md", "# Tanner\n\nEdited on B.\n");
  b_->Write("Library/NPCs/smith.md", "# Smith\n\nEdited on B.\n");
  a_->Sync();
  // B first moves its edited tanner.md to Library/Folk, then pushes two files: tanner.md at the
  // new path, and smith.md, which comes back on the server although A deleted it.
  EXPECT_EQ(
      b_->Sync(),
      "  Moving 1 file(s) renamed on the server...\n  Pushing 2 markdown file(s)...\nSynced: 2 pushed, 1 "
      "renamed\n");
  // A needs this pass to get B's text for tanner.md and to get back the smith.md it had removed.
  a_->Sync();
  const Tree tree = a_->ReadTree();
  EXPECT_EQ(tree.at("Library/Folk/tanner.md"), "# Tanner\n\nEdited on B.\n");
  EXPECT_EQ(tree.at("Library/NPCs/smith.md"), "# Smith\n\nEdited on B.\n");
  EXPECT_FALSE(tree.contains("Library/NPCs/tanner.md"));
  ExpectConverged();
}

TEST_F(SyncE2ETest, RenamingADocumentFixesTheLinksToItOnBothMachines) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/Places/inn.md", "# Inn\n"},
      {"Library/Places/docks.md", "# Docks\n\nSee [the inn](inn.md).\n"},
  }));
  a_->Move("Library/Places/inn.md", "Library/Places/tavern.md");
  // The link in docks.md is corrected on A within the same pass, but the summary counts only the
  // rename.
  EXPECT_EQ(a_->Sync(),
            "  Renaming 1 file(s) on server...\n  Fixed links in 1 file(s) after move.\nSynced: 1 renamed\n");
  EXPECT_EQ(a_->Read("Library/Places/docks.md"), "# Docks\n\nSee [the inn](tavern.md).\n");
  // B moves its own copy of inn.md instead of downloading it again, so the one file pulled is
  // docks.md with its corrected link.
  EXPECT_EQ(
      b_->Sync(),
      "  Moving 1 file(s) renamed on the server...\n  Pulling 1 file(s)...\nSynced: 1 pulled, 1 renamed\n");
  EXPECT_EQ(b_->Read("Library/Places/tavern.md"), "# Inn\n");
  ExpectConverged();
}

TEST_F(SyncE2ETest, SyncFromASubfolderSyncsTheWholeProject) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({{"Library/NPCs/tanner.md", "# Tanner\n"}}));
  a_->Write("Library/Places/inn.md", "# Inn\n");
  // The command runs in Library/NPCs while the new file lies in Library/Places. Its upload shows
  // that the whole project is synced, not just the current folder.
  ProgramRun r = a_->runner().RunIn(a_->Path("Library/NPCs"), VqProgram(), {"sync"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "  Pushing 1 markdown file(s)...\nSynced: 1 pushed\n");
  b_->Sync();
  ExpectConverged();
}

// Paths compare without letter case between the sides, and each side keeps its own spelling: a
// rename that changes only the case is no change to sync, and nothing is copied or lost over it.
TEST_F(SyncE2ETest, CaseOnlyRenamesAreNoChange) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/NPCs/Guard.md", "# Guard\n"},
      {"Library/Maps/town.md", "# Town\n"},
      {"Library/Lore/", ""},
  }));
  const auto server_before = ServerHashes();
  // The three renames cover a file, a folder with a file in it, and an empty folder, the last on
  // the other machine.
  a_->Move("Library/NPCs/Guard.md", "Library/NPCs/guard.md");
  a_->Move("Library/Maps", "Library/maps");
  b_->Move("Library/Lore", "Library/lore");
  EXPECT_EQ(a_->Sync(), "Already up to date.\n");
  EXPECT_EQ(b_->Sync(), "Already up to date.\n");
  // A syncs again after B, so a change wrongly sent by B would show up here.
  EXPECT_EQ(a_->Sync(), "Already up to date.\n");
  EXPECT_EQ(ServerHashes(), server_before);
  const Tree a = a_->ReadTree();
  const Tree b = b_->ReadTree();
  EXPECT_EQ(a.at("Library/NPCs/guard.md"), "# Guard\n");
  EXPECT_EQ(a.at("Library/maps/town.md"), "# Town\n");
  // A keeps "Lore" although B now spells it "lore", since neither spelling is carried across.
  EXPECT_TRUE(a.contains("Library/Lore/"));
  EXPECT_EQ(b.at("Library/NPCs/Guard.md"), "# Guard\n");
  EXPECT_EQ(b.at("Library/Maps/town.md"), "# Town\n");
  EXPECT_TRUE(b.contains("Library/lore/"));
  // The two trees differ in spelling by design, so they can't be compared key by key. Equal sizes
  // still show that no side gained a second copy or lost an entry.
  EXPECT_EQ(a.size(), b.size());
}

TEST_F(SyncE2ETest, EditsOfDifferentLinesOfOneDocumentMerge) {
  // The sections keep the two edits apart: A changes the line under the title and B the one under
  // Secrets, so both can be kept.
  const std::string base = "# Tanner\n\nSells leather.\n\n## Prices\n\nCheap.\n\n## Secrets\n\nNone.\n";
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({{"Library/NPCs/tanner.md", base}}));
  a_->Write("Library/NPCs/tanner.md",
            "# Tanner\n\nSells leather and furs.\n\n## Prices\n\nCheap.\n\n## Secrets\n\nNone.\n");
  b_->Write("Library/NPCs/tanner.md",
            "# Tanner\n\nSells leather.\n\n## Prices\n\nCheap.\n\n## Secrets\n\nA spy.\n");
  EXPECT_EQ(a_->Sync(), "  Pushing 1 markdown file(s)...\nSynced: 1 pushed\n");
  // B syncs second, so the merge happens in its pass. The one file counts both as pushed and as
  // merged.
  EXPECT_EQ(b_->Sync(),
            "  Pushing 1 markdown file(s)...\n"
            "  Merged: Library/NPCs/tanner.md (your edit and the server's are both in it)\n"
            "Synced: 1 pushed, 1 merged\n");
  const std::string merged =
      "# Tanner\n\nSells leather and furs.\n\n## Prices\n\nCheap.\n\n## Secrets\n\nA spy.\n";
  // B holds the merged text right after its own pass, without a further sync; A has to pull it.
  EXPECT_EQ(b_->Read("Library/NPCs/tanner.md"), merged);
  EXPECT_EQ(a_->Sync(), "  Pulling 1 file(s)...\nSynced: 1 pulled\n");
  EXPECT_EQ(a_->Read("Library/NPCs/tanner.md"), merged);
  ExpectConverged();
}

TEST_F(SyncE2ETest, ClashingEditsKeepTheLosingCopyInHistoryAndSaySo) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({{"Library/NPCs/tanner.md", "# Tanner\n\nSells leather.\n"}}));
  // Both sides rewrite the same line, so there is no text that keeps both edits.
  const std::string from_a = "# Tanner\n\nSells furs.\n";
  const std::string from_b = "# Tanner\n\nSells boots.\n";
  a_->Write("Library/NPCs/tanner.md", from_a);
  b_->Write("Library/NPCs/tanner.md", from_b);
  a_->Sync();
  // B syncs after A and its line wins, with A's text kept only in the history. The clash is
  // reported, but as a notice: the file still counts as pushed.
  EXPECT_EQ(
      b_->Sync(),
      "  Pushing 1 markdown file(s)...\n"
      "  Conflict: Library/NPCs/tanner.md (yours won where the two clashed; the rest of the server's edit is "
      "kept, and its copy is in this file's history)\n"
      "Synced: 1 pushed, 1 conflict (yours won)\n"
      "  The copies that lost are kept on the web — open your project's version history and look under "
      "\"Needs review\".\n");
  EXPECT_EQ(b_->Read("Library/NPCs/tanner.md"), from_b);

  // The file's history holds A's text as an earlier version.
  bool found = false;
  // Tries versions from 1 upwards until one equals A's text or `vq show` fails because the numbers
  // have run out. This way the test doesn't depend on which number A's text was given.
  for (int version = 1; !found; ++version) {
    ProgramRun shown = b_->Vq({"show", "Library/NPCs/tanner.md", "-v", std::to_string(version)});
    if (shown.exit_code != 0) break;
    found = shown.out == from_a;
  }
  EXPECT_TRUE(found);

  a_->Sync();
  EXPECT_EQ(a_->Read("Library/NPCs/tanner.md"), from_b);
  ExpectConverged();
}

// Bytes that start like a picture or a PDF of the given kind, `size` long, varied by `seed`.
std::string Binary(const std::string& kind, size_t size, char seed) {
  // A PNG signature and header chunk (its checksum left out), a JPEG start, a PDF header.
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";
  static const char kJpg[] = "\xff\xd8\xff\xe0";
  // The PNG header contains zero bytes, so its length comes from sizeof, less the closing zero.
  // Building the string from the bare pointer would stop at the first zero byte.
  std::string head = kind == "png"   ? std::string(kPng, sizeof kPng - 1)
                     : kind == "jpg" ? std::string(kJpg, sizeof kJpg - 1)
                                     : std::string("%PDF-1.4\n");
  std::string out = head;
  out.reserve(size);
  // Each byte follows from its position and the seed: in a PDF with seed 3 the first one after the
  // 9-byte header is (9 * 31 + 3) & 0xff = 282 & 0xff = 26. The same arguments give the same
  // bytes, so the tests can rebuild the expected content instead of storing it.
  for (size_t i = out.size(); i < size; ++i) out.push_back(static_cast<char>((i * 31 + seed) & 0xff));
  // Cuts the header short when `size` is smaller than it; otherwise the length is already right.
  return out.substr(0, size);
}

TEST_F(SyncE2ETest, PicturesAndPdfsSmallAndLargeTravelBothWays) {
  // This is 4,194,404 bytes. The variants below, from 5 bytes less to 7 more, all stay above 4
  // MiB, so each of them is still a large file.
  constexpr size_t kLarge = 4 * 1024 * 1024 + 100;  // above the direct-upload limit
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/Maps/town.png", Binary("png", 2000, 1)},
      {"Library/Maps/world.png", Binary("png", kLarge, 2)},
      {"Library/Handouts/letter.pdf", Binary("pdf", 3000, 3)},
      {"Library/Handouts/atlas.pdf", Binary("pdf", kLarge, 4)},
      {"Library/Maps/face.jpg", Binary("jpg", 1500, 5)},
  }));
  // Checks the starting files on B before anything is edited, so a later mismatch must come from
  // the replacements.
  EXPECT_EQ(ServerHashes(), Hashes(b_->ReadTree()));

  // Each side replaces some, adds one and deletes one.
  a_->Write("Library/Maps/town.png", Binary("png", 2500, 11));
  // The new sizes and seeds differ from the old ones, so an old copy left in place can't match the
  // expected bytes.
  a_->Write("Library/Handouts/atlas.pdf", Binary("pdf", kLarge + 7, 12));
  a_->Write("Library/Maps/dungeon.png", Binary("png", kLarge + 1, 13));
  b_->Write("Library/Maps/world.png", Binary("png", kLarge - 5, 14));
  b_->Write("Library/Handouts/letter.pdf", Binary("pdf", 900, 15));
  // Neither side touches a file the other one changes, so no conflict is involved; clashing
  // pictures have their own test.
  b_->Remove("Library/Maps/face.jpg");
  a_->Sync();
  b_->Sync();
  // A uploaded before B did, so only this second pass brings it B's two replacements and the
  // deletion of face.jpg.
  a_->Sync();
  const Tree tree = a_->ReadTree();
  EXPECT_EQ(tree.at("Library/Maps/town.png"), Binary("png", 2500, 11));
  EXPECT_EQ(tree.at("Library/Maps/world.png"), Binary("png", kLarge - 5, 14));
  EXPECT_EQ(tree.at("Library/Maps/dungeon.png"), Binary("png", kLarge + 1, 13));
  EXPECT_EQ(tree.at("Library/Handouts/atlas.pdf"), Binary("pdf", kLarge + 7, 12));
  EXPECT_EQ(tree.at("Library/Handouts/letter.pdf"), Binary("pdf", 900, 15));
  EXPECT_FALSE(tree.contains("Library/Maps/face.jpg"));
  ExpectConverged();
}

// Pictures can't be merged like text, so one whole copy has to win. It is the one synced last, and
// the other goes to the file's history.
TEST_F(SyncE2ETest, APictureReplacedOnBothSidesKeepsTheLastUploadAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({{"Library/Maps/town.png", Binary("png", 2000, 1)}}));
  a_->Write("Library/Maps/town.png", Binary("png", 2100, 2));
  // Sizes 2100 and 2200 and different seeds make the two copies easy to tell apart in the final
  // check.
  b_->Write("Library/Maps/town.png", Binary("png", 2200, 3));
  a_->Sync();
  EXPECT_EQ(b_->Sync(),
            "  Pushing 1 binary file(s)...\n"
            "  Conflict: Library/Maps/town.png (your copy won; the server's is in this file's history)\n"
            "Synced: 1 pushed, 1 conflict (yours won)\n"
            "  The copies that lost are kept on the web — open your project's version history and look under "
            "\"Needs review\".\n");
  // A's own upload was replaced by B's, so this pass must overwrite A's local picture with the
  // winning copy.
  a_->Sync();
  EXPECT_EQ(a_->Read("Library/Maps/town.png"), Binary("png", 2200, 3));
  ExpectConverged();
}

}  // namespace
}  // namespace vq::e2e
