// The edges of vq sync and vq delete end to end: a project whose lock another machine holds, a
// project handed off on the service, the dry run, and deleting a project with and without
// confirmation.
#include <gtest/gtest.h>

#include "server/project_admin.h"
#include "sync_machines.h"
#include "testsupport/api_client.h"

namespace vq::e2e {
namespace {

using SyncCommandsE2ETest = SyncMachinesTest;

// Text without a newline comes back whole, because find then gives npos and substr takes
// everything.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Another machine's pass on the account's project: its diff takes the project's lock.
struct OtherPass {
  // Uses the test account's own API key with a different sync token, so the service sees the same
  // account but another pass.
  OtherPass(testing::TestServer& server, const std::string& token)
      : api(server.base_url(), server.api_key()) {
    api.SetSyncToken(token);
  }
  // The file list is empty because only the lock matters here. The answer's projectId is what
  // Release needs later.
  testing::ApiAnswer Start() {
    return api.Post("/api/sync/diff",
                    {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "laptop"}});
  }
  testing::ApiAnswer Release(const Json& project_id) {
    return api.Post("/api/sync/release", {{"projectId", project_id}});
  }
  testing::ApiClient api;
};

TEST_F(SyncCommandsE2ETest, ALockHeldElsewhereIsAPoliteNoticeAndChangesNothing) {
  auto a = NewMachine();
  a->Write("Library/NPCs/tanner.md", "# Tanner\n");
  a->Sync();
  // Taken after the first sync, so the later comparison shows whether the refused pass uploaded
  // anything.
  const auto before = ServerHashes();

  // Another machine's pass holds the project's lock.
  OtherPass other(server(), "token-of-the-other-machine");
  testing::ApiAnswer held = other.Start();
  ASSERT_EQ(held.status, 200) << held.raw;
  // Here `locked` means that this caller now holds the lock. A missing field counts as false and
  // stops the test, since the rest would prove nothing without a held lock.
  ASSERT_EQ(held.body.value("locked", false), true) << held.raw;

  a->Write("Library/NPCs/tanner.md", "# Tanner\n\nEdited while locked.\n");
  ProgramRun r = a->Vq({"sync"});
  // A busy project is not an error: the exit code is 0 and the notice goes to standard output,
  // with standard error left empty.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Another sync is already running for this project — try again in a moment.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ServerHashes(), before);

  // Once the other pass lets go, the edit goes up.
  testing::ApiAnswer released = other.Release(held.body["projectId"]);
  // If the release failed, the next sync would only print the busy notice again, so the test stops
  // here.
  ASSERT_EQ(released.status, 200) << released.raw;
  EXPECT_EQ(a->Sync(), "  Pushing 1 markdown file(s)...\nSynced: 1 pushed\n");
  EXPECT_EQ(ServerHashes(), Hashes(a->ReadTree()));
}

// The state is changed directly in the server's storage after a normal first sync, so the folder
// still believes it owns the project when it syncs again.
TEST_F(SyncCommandsE2ETest, AHandedOffProjectStopsSyncingAndTheFolderIsForgotten) {
  auto a = NewMachine();
  a->Write("Library/NPCs/tanner.md", "# Tanner\n");
  a->Sync();
  ASSERT_TRUE(a->Exists(".vq/project.json"));
  ASSERT_OK(server::SetProjectState(server().service().storage(), server().email(), "Keep",
                                    server::ProjectState::kHandedOff));

  a->Write("Library/NPCs/new.md", "# New\n");
  ProgramRun r = a->Vq({"sync"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Only the message, with no usage text after it.
  EXPECT_EQ(r.err,
            "Error: \"Keep\" was handed off to another account. Nothing was uploaded. To start a new "
            "campaign here, "
            "rename this folder and sync again.\n");
  // The folder no longer claims the old project, so it syncs afresh next time.
  EXPECT_FALSE(a->Exists(".vq/project.json"));
  // Both the project's identity and the cached manifest must go; the user's own files, such as
  // new.md, stay.
  EXPECT_FALSE(a->Exists(".vq/manifest.json"));
  EXPECT_EQ(a->Read("Library/NPCs/new.md"), "# New\n");
}

TEST_F(SyncCommandsE2ETest, DryRunListsThePlanAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({
      {"Library/NPCs/tanner.md", "# Tanner\n"},
      {"Library/NPCs/smith.md", "# Smith\n"},
      {"Library/NPCs/guard.md", "# Guard\n"},
      {"Library/Places/inn.md", "# Inn\n"},
  }));
  // A's changes reach the server before B makes its own, and B does not sync in between. B's plan
  // therefore has to combine both sides: smith.md changed on each, from-a.md is new on the server,
  // and guard.md is gone there.
  a_->Write("Library/NPCs/smith.md", "# Smith\n\nFrom A.\n");
  a_->Write("Library/NPCs/from-a.md", "# From A\n");
  a_->Remove("Library/NPCs/guard.md");
  a_->Sync();
  b_->Write("Library/NPCs/tanner.md", "# Tanner\n\nFrom B.\n");
  b_->Write("Library/NPCs/smith.md", "# Smith\n\nFrom B.\n");
  b_->Write("Library/Places/tavern.md", "# Tavern\n");
  b_->Remove("Library/Places/inn.md");

  // The folder, the cached manifest and the server are each recorded, since a dry run could leave
  // its mark on any of them.
  const Tree tree = b_->ReadTree();
  const std::string cache = b_->Read(".vq/manifest.json");
  const auto server_before = ServerHashes();
  const std::string plan =
      "  Would push (2):\n"
      "    Library/NPCs/tanner.md\n"
      "    Library/Places/tavern.md\n"
      "  Would push for the server to merge (changed on both sides) (1):\n"
      "    Library/NPCs/smith.md\n"
      "  Would pull (1):\n"
      "    Library/NPCs/from-a.md\n"
      "  Would delete on the server (1):\n"
      "    Library/Places/inn.md\n"
      "  Would move to the trash here (or remove if an empty folder) (1):\n"
      "    Library/NPCs/guard.md\n"
      "Dry run: nothing was changed.\n";
  // The long and short flags must print the same plan. Running them one after the other also shows
  // that the first run left nothing behind that alters the second.
  for (const char* flag : {"--dry-run", "-n"}) {
    ProgramRun r = b_->Vq({"sync", flag});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, plan) << flag;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(b_->ReadTree(), tree);
    EXPECT_EQ(b_->Read(".vq/manifest.json"), cache);
    EXPECT_FALSE(b_->Exists(".vq-trash"));
    EXPECT_EQ(ServerHashes(), server_before);
  }
  // It took no lock: another pass can start at once.
  OtherPass other(server(), "another-pass");
  testing::ApiAnswer diff = other.Start();
  ASSERT_EQ(diff.status, 200) << diff.raw;
  EXPECT_EQ(diff.body.value("locked", false), true) << diff.raw;
  // This lock has to be released, or B's real sync below would find the project busy.
  ASSERT_EQ(other.Release(diff.body["projectId"]).status, 200);

  // The real pass then does what the plan said.
  b_->Sync();
  // B has just pushed its changes and the merged smith.md; A needs this pass to receive them
  // before the two sides are compared.
  a_->Sync();
  const Tree after = b_->ReadTree();
  EXPECT_FALSE(after.contains("Library/NPCs/guard.md"));
  EXPECT_FALSE(after.contains("Library/Places/inn.md"));
  EXPECT_EQ(after.at("Library/NPCs/from-a.md"), "# From A\n");
  EXPECT_EQ(after.at("Library/Places/tavern.md"), "# Tavern\n");
  ExpectConverged();
}

TEST_F(SyncCommandsE2ETest, DryRunOfAProjectTheServiceDoesNotKnowCreatesNothing) {
  auto a = NewMachine();
  a->Write("Library/NPCs/tanner.md", "# Tanner\n");
  // The content starts with the PNG signature. The plan lists the picture together with the
  // document under one heading, in path order.
  a->Write("Library/Maps/town.png", "\x89PNG\r\n\x1a\n");
  ProgramRun r = a->Vq({"sync", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "  Would push (2):\n    Library/Maps/town.png\n    Library/NPCs/tanner.md\nDry run: nothing was "
            "changed.\n");
  // A 404 shows that the dry run did not register the project, and the missing .vq folder shows
  // that it kept no local state either.
  EXPECT_EQ(Probe().status, 404);
  EXPECT_FALSE(a->Exists(".vq"));
}

// Runs each way of confirming or forcing a deletion against the same server. Only an exact name,
// apart from surrounding blanks, or a force flag deletes; a refusal still exits with 0.
TEST_F(SyncCommandsE2ETest, DeleteAsksForTheNameUnlessForced) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    bool deleted;
  };
  const std::string prompt =
      "This will delete project \"Keep\" from Tomekeep.\nType the project name to confirm: ";
  const std::string cancelled = prompt + "Project name does not match. Cancelled.\n";
  // "keep" is refused because letter case counts, while "  Keep " is accepted because blanks
  // around the name are ignored. The last case gives no name, so the project is taken from the
  // folder the command runs in.
  const Case cases[] = {
      {"end of input", {"delete", "Keep"}, "", cancelled, false},
      {"another name", {"delete", "Keep"}, "keep\n", cancelled, false},
      {"the name with blanks", {"delete", "Keep"}, "  Keep \n", prompt + "Deleted project \"Keep\".\n", true},
      {"forced with a name", {"delete", "--force", "Keep"}, "", "Deleted project \"Keep\".\n", true},
      {"forced in the project", {"delete", "-f"}, "", "Deleted project \"Keep\".\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new machine and syncs first, so the project exists again even after
    // an earlier case deleted it.
    auto a = NewMachine();
    a->Write("Library/NPCs/tanner.md", "# Tanner\n");
    a->Sync();
    ProgramRun r = a->Vq(c.args, c.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Probe().status, c.deleted ? 404 : 200);
    // The project leaves the registry with it; the local folder stays.
    const std::string registry = a->runner().tmp().Read("home/.vq/projects.json");
    // The left side is true when the folder is not listed in the registry, so it must equal
    // `deleted`: a cancelled deletion keeps the entry and a real one removes it.
    EXPECT_EQ(registry.find(a->dir()) == std::string::npos, c.deleted) << registry;
    EXPECT_EQ(a->Read("Library/NPCs/tanner.md"), "# Tanner\n");
  }
}

// A project missing from the service must not be taken for one whose files were all deleted: B
// gets an error, and neither its folder nor its trash changes.
TEST_F(SyncCommandsE2ETest, AnotherCheckoutOfADeletedProjectStopsAndKeepsItsFiles) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMachines({{"Library/NPCs/tanner.md", "# Tanner\n"}}));
  ASSERT_EQ(a_->Vq({"delete", "--force", "Keep"}).exit_code, 0);
  b_->Write("Library/NPCs/smith.md", "# Smith\n");
  const Tree tree = b_->ReadTree();
  ProgramRun r = b_->Vq({"sync"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: this folder's campaign is no longer available to this account\n");
  EXPECT_EQ(b_->ReadTree(), tree);
  EXPECT_FALSE(b_->Exists(".vq-trash"));
  // Still 404: B's failed sync must not bring the deleted project back with its unsent smith.md.
  EXPECT_EQ(Probe().status, 404);
}

TEST_F(SyncCommandsE2ETest, DeletingAProjectTheServiceDoesNotKnowFails) {
  auto a = NewMachine();
  a->Mkdir("Library");
  ProgramRun r = a->Vq({"delete", "--force", "Nowhere"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Only the first line is compared, so text after the message doesn't matter to this test.
  EXPECT_EQ(FirstLine(r.err), "Error: project not found: POST /api/sync/delete-project");
}

}  // namespace
}  // namespace vq::e2e
