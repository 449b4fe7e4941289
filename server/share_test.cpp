// Shared folders, project states and the plan limit, through real HTTP.
#include <gtest/gtest.h>

#include "httpx/errors.h"
#include "testsupport/shared_project_fixture.h"

namespace vq::server {
namespace {

using testing::ApiAnswer;

// What the sync client makes of a refusal.
Error AsClientSees(const char* kind, const ApiAnswer& a) { return httpx::ServerError(kind, a.status, a.raw); }

// A grantee sends the state of a whole checkout, and the answer sorts it by the grant on
// Library/NPCs. Entries outside the grant are named in outOfRegion and never asked for in needed,
// so a client can tell them from files it should upload.
TEST_F(SharedProjectTest, GranteeDiffShowsOnlyItsFolders) {
  // The rows probe the edge of the grant. "library/npcs/Smith.md" differs from the granted folder
  // only in case and counts as inside; "Library/NPCs.md" merely starts with the same letters and
  // counts as outside.
  Json files = Json::array({
      {{"path", "Library/"}, {"hash", Hash("")}, {"size", 0}},
      {{"path", "Library/NPCs/"}, {"hash", Hash("")}, {"size", 0}},
      {{"path", "Library/NPCs/tanner.md"}, {"hash", Hash(Text("Library/NPCs/tanner.md"))}, {"size", 1}},
      {{"path", "library/npcs/Smith.md"}, {"hash", Hash("smith")}, {"size", 5}},
      {{"path", "Library/Spells/"}, {"hash", Hash("")}, {"size", 0}},
      {{"path", "Secrets/plot.md"}, {"hash", Hash("mine")}, {"size", 4}},
      {{"path", "Library/NPCs.md"}, {"hash", Hash("x")}, {"size", 1}},
  });
  ApiAnswer a = grantee_->Post("/api/sync/diff", {{"projectName", "@gm/Keep"}, {"files", files}});
  ASSERT_EQ(a.status, 200) << a.raw;
  // The grantee names the project as "@gm/Keep", but the answer carries the owner's plain name and
  // puts the owner in a field of its own.
  EXPECT_EQ(a.body["projectId"], id_);
  EXPECT_EQ(a.body["projectName"], "Keep");
  EXPECT_EQ(a.body["owner"], Json({{"slug", "gm"}, {"name", "gm"}}));
  EXPECT_EQ(a.body["regions"], Json::array({"Library/NPCs"}));
  // The folder above the grant is listed (a checkout holds it anyway); nothing else outside is.
  EXPECT_EQ(Paths(a.body["serverFiles"]),
            (std::vector<std::string>{"Library/", "Library/NPCs/", "Library/NPCs/tanner.md"}));
  EXPECT_EQ(Paths(a.body["outOfRegion"]),
            (std::vector<std::string>{"Library/Spells/", "Secrets/plot.md", "Library/NPCs.md"}));
  // Of the seven rows sent, three are out of region, one is needed and one is unchanged. The two
  // left over are the folders "Library/" and "Library/NPCs/", which are in neither count.
  EXPECT_EQ(Paths(a.body["needed"]), std::vector<std::string>{"library/npcs/Smith.md"});
  EXPECT_EQ(a.body["unchanged"], 1);
  // The request names no holder, so it is only a look at the project and takes no lock.
  EXPECT_FALSE(a.body["locked"].get<bool>());

  // The owner's own diff names no regions and reports nothing out of region.
  ApiAnswer own = owner_->Post("/api/sync/diff", {{"projectName", "Keep"}, {"files", files}});
  // The same rows sent by the owner give null for both fields, not empty arrays, and all 8 stored
  // entries are listed, including those the grantee was not shown.
  ASSERT_EQ(own.status, 200);
  EXPECT_TRUE(own.body["regions"].is_null());
  EXPECT_TRUE(own.body["outOfRegion"].is_null());
  EXPECT_EQ(own.body["serverFiles"].size(), 8u);
}

// The lock belongs to the project, not to the account or the shared folder: a grantee's sync holds
// off the owner's until it is released. The test then follows one file from the grantee's upload
// to the owner's download.
TEST_F(SharedProjectTest, GranteeSyncsInsideItsFoldersUnderTheProjectsLock) {
  // Naming a holder turns the diff into a full sync that takes the lock, which is why the owner's
  // diff below gets 409 with the name of the grantee's device.
  ApiAnswer full = grantee_->Post(
      "/api/sync/diff",
      {{"projectName", "@gm/Keep"}, {"projectId", id_}, {"files", Json::array()}, {"holder", "pc-laptop"}});
  ASSERT_EQ(full.status, 200) << full.raw;
  EXPECT_TRUE(full.body["locked"].get<bool>());
  ApiAnswer busy = owner_->Post("/api/sync/diff",
                                {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm-pc"}});
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body["holder"], "pc-laptop");

  const std::string text = "# Smith\n";
  // The deviceId matches the holder that took the lock above, and "release" gives the lock up with
  // this batch. "Library/" lies above the grant, yet listing it among the folders does not fail
  // the upload.
  ApiAnswer up = grantee_->Post(
      "/api/sync/upload-batch",
      {{"projectId", id_},
       {"files", {{{"path", "Library/NPCs/smith.md"}, {"hash", Hash(text)}, {"content", text}}}},
       {"folders", {"Library/", "Library/NPCs/"}},
       {"deviceId", "pc-laptop"},
       {"release", true}});
  ASSERT_EQ(up.status, 200) << up.raw;
  ApiAnswer down =
      owner_->Post("/api/sync/download", {{"projectId", id_}, {"paths", {"Library/NPCs/smith.md"}}});
  ASSERT_EQ(down.status, 200);
  EXPECT_EQ(down.body["files"][0]["content"], text);

  // A grantee never creates a project, with or without a holder.
  for (const char* name : {"@gm/Other", "@nobody/Keep"}) {
    // The first name has a real owner but no such project, the second has an unknown owner. Both
    // must give the same 404 body, so the answer does not tell which part of the name was wrong.
    ApiAnswer none =
        grantee_->Post("/api/sync/diff", {{"projectName", name}, {"files", Json::array()}, {"holder", "pc"}});
    EXPECT_EQ(none.status, 404) << name;
    EXPECT_EQ(none.body, Json({{"error", "Project not found"}})) << name;
  }
  // Still one project: the refused "@gm/Other" was not created in the owner's account either.
  EXPECT_TRUE(owner_->Get("/api/sync/projects").body["projects"].size() == 1);
}

// Moving a file changes the links to it in other files, also in those the grantee cannot see. The
// rewrite must reach them all, while the answer may name only files inside the grant.
TEST_F(SharedProjectTest, GranteesMoveRewritesTheWholeProjectButAnswersOnlyItsFolders) {
  // Two files link to tanner.md, one from outside the grant through a relative path and one from
  // the same folder, so one move has to rewrite a link on each side of the boundary.
  const std::string plot = "See [Tanner](../Library/NPCs/tanner.md).\n";
  const std::string smith = "Brother of [Tanner](tanner.md).\n";
  Json files = Json::array({{{"path", "Secrets/plot.md"}, {"hash", Hash(plot)}, {"content", plot}},
                            {{"path", "Library/NPCs/smith.md"}, {"hash", Hash(smith)}, {"content", smith}}});
  ASSERT_EQ(owner_->Post("/api/sync/upload-batch", {{"projectId", id_}, {"files", files}}).status, 200);

  ApiAnswer moved = grantee_->Post(
      "/api/sync/move",
      {{"projectId", id_}, {"moves", {{{"from", "Library/NPCs/tanner.md"}, {"to", "Library/NPCs/old.md"}}}}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(Paths(moved.body["rewritten"]), std::vector<std::string>{"Library/NPCs/smith.md"});
  // Searching the raw answer, and not just the "rewritten" field, catches the hidden folder's name
  // wherever in the body it might turn up.
  EXPECT_EQ(moved.raw.find("Secrets"), std::string::npos) << moved.raw;
  // Only the owner can read this file, so the owner's download is what proves that the hidden link
  // was rewritten, with its "../" part kept.
  ApiAnswer down = owner_->Post("/api/sync/download", {{"projectId", id_}, {"paths", {"Secrets/plot.md"}}});
  ASSERT_EQ(down.status, 200);
  EXPECT_EQ(down.body["files"][0]["content"], "See [Tanner](../Library/NPCs/old.md).\n");
}

TEST_F(SharedProjectTest, ProjectListShowsWhatIsSharedWithTheAccount) {
  // A second share of the same project adds to the first: the list below shows one entry for
  // "Keep" with both regions. The slash at the end of "Secrets/" is gone there.
  ASSERT_OK(ShareProject(server_->service().storage(), kOwner, "Keep", kGrantee, {"Secrets/"}).error());
  // A diff with a holder creates a project that does not exist yet, which gives the owner a second
  // one to share.
  ApiAnswer mine =
      owner_->Post("/api/sync/diff", {{"projectName", "Maps"}, {"files", Json::array()}, {"holder", "gm"}});
  ASSERT_EQ(mine.status, 200);
  // An empty folder list shares the whole project, which the list below shows as the single region
  // "".
  ASSERT_OK(ShareProject(server_->service().storage(), kOwner, "Maps", kGrantee, {}).error());

  ApiAnswer list = grantee_->Get("/api/sync/projects");
  ASSERT_EQ(list.status, 200) << list.raw;
  // The grantee owns nothing, so "projects" is null, and what others share with it appears only
  // under "shared".
  EXPECT_TRUE(list.body["projects"].is_null());
  const Json& shared = list.body["shared"];
  ASSERT_EQ(shared.size(), 2u) << list.raw;
  EXPECT_EQ(shared[0]["projectId"], id_);
  EXPECT_EQ(shared[0]["projectName"], "Keep");
  EXPECT_EQ(shared[0]["ref"], "@gm/Keep");
  EXPECT_EQ(shared[0]["owner"], Json({{"slug", "gm"}, {"name", "gm"}}));
  EXPECT_EQ(shared[0]["regions"], Json::array({"Library/NPCs", "Secrets"}));
  EXPECT_FALSE(shared[0]["updatedAt"].get<std::string>().empty());
  EXPECT_EQ(shared[1]["ref"], "@gm/Maps");
  EXPECT_EQ(shared[1]["regions"], Json::array({""}));

  // The owner's list holds its own projects and no "shared"; a stranger's holds nothing.
  ApiAnswer own = owner_->Get("/api/sync/projects");
  EXPECT_EQ(own.body["projects"].size(), 2u);
  EXPECT_FALSE(own.body.contains("shared"));
  // Comparing the whole body also proves that there is no "shared" key at all when nothing is
  // shared with the account.
  EXPECT_EQ(stranger_->Get("/api/sync/projects").body, Json({{"projects", nullptr}}));
}

// Once a share is gone, the project must look to the former grantee as if it had never existed,
// while the owner's files stay as they were.
TEST_F(SharedProjectTest, ShareTakenBackIsNotFound) {
  // An empty folder list takes back every folder shared with the grantee. The result is what the
  // grantee still holds, here nothing.
  auto held = UnshareProject(server_->service().storage(), kOwner, "Keep", kGrantee, {});
  ASSERT_TRUE(held.ok()) << held.error().message();
  EXPECT_TRUE(held->empty());
  // One request only looks, the other asks for a full sync and also gives the right projectId.
  // Knowing the id from earlier syncs must not bring the access back.
  const Json requests[] = {
      {{"projectName", "@gm/Keep"}, {"files", Json::array()}},
      {{"projectName", "@gm/Keep"}, {"projectId", id_}, {"files", Json::array()}, {"holder", "pc"}},
  };
  for (const Json& req : requests) {
    ApiAnswer a = grantee_->Post("/api/sync/diff", req);
    EXPECT_EQ(a.status, 404) << req.dump();
    // Besides the status, the body must be one that the client's own error mapping turns into
    // "project not found", since the client acts on that error.
    EXPECT_TRUE(AsClientSees("POST /api/sync/diff", a).Is(httpx::ErrProjectNotFound())) << a.raw;
  }
  EXPECT_FALSE(grantee_->Get("/api/sync/projects").body.contains("shared"));
  EXPECT_EQ(OwnerFiles().size(), 8u);
}

// For each state that ends syncing, every request below must get the same 409 with its reason. The
// table covers reads, writes, lock renewal and the grantee's access, so a new sync route should
// get a row here as well.
TEST_F(SharedProjectTest, ProjectsThatNoLongerSyncRefuseEverySyncRequest) {
  struct Case {
    ProjectState state;
    const char* reason;
    // How the client's message must end. It differs by state because the advice to the user does.
    const char* client_text_end;
  };
  const Case cases[] = {
      {ProjectState::kHandedOff, "handed_off", "rename this folder and sync again."},
      {ProjectState::kSuperseded, "superseded", "to work on the campaign you took over."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_OK(SetProjectState(server_->service().storage(), kOwner, "Keep", c.state));
    const std::string md = "Library/NPCs/tanner.md";
    struct Request {
      testing::ApiClient* who;
      const char* path;
      Json body;
    };
    // The third row sends the wrong name "x" with the right id. It must still be refused under the
    // name "Keep", which shows that the id decides and that the answer takes the name from the
    // stored project.
    const Request requests[] = {
        {owner_.get(), "/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}}},
        {owner_.get(),
         "/api/sync/diff",
         {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm"}}},
        {owner_.get(),
         "/api/sync/diff",
         {{"projectName", "x"}, {"projectId", id_}, {"files", Json::array()}}},
        {grantee_.get(), "/api/sync/diff", {{"projectName", "@gm/Keep"}, {"files", Json::array()}}},
        {owner_.get(), "/api/sync/acquire", {{"projectName", "Keep"}, {"holder", "gm"}, {"renewOnly", true}}},
        {owner_.get(),
         "/api/sync/upload-batch",
         {{"projectId", id_}, {"files", {{{"path", md}, {"hash", Hash("x")}, {"content", "x"}}}}}},
        {owner_.get(),
         "/api/sync/presign-upload",
         {{"projectId", id_}, {"path", "big.png"}, {"hash", Hash("")}, {"sizeBytes", 5000000}}},
        {owner_.get(),
         "/api/sync/finalize-upload",
         {{"projectId", id_}, {"path", "big.png"}, {"uploadId", "u"}}},
        {owner_.get(), "/api/sync/download", {{"projectId", id_}, {"paths", {md}}}},
        {owner_.get(), "/api/sync/delete", {{"projectId", id_}, {"paths", {md}}}},
        {owner_.get(), "/api/sync/move", {{"projectId", id_}, {"moves", {{{"from", md}, {"to", "t.md"}}}}}},
    };
    // Checks the raw answer first and then the error the client builds from it, since the wording
    // the user sees is put together on the client's side.
    auto check = [&](const std::string& what, const ApiAnswer& a) {
      EXPECT_EQ(a.status, 409) << what << " " << a.raw;
      EXPECT_EQ(a.body.value("error", ""), "project_unavailable") << what;
      EXPECT_EQ(a.body.value("reason", ""), c.reason) << what;
      EXPECT_EQ(a.body.value("projectName", ""), "Keep") << what;
      Error seen = AsClientSees("POST /api/sync/diff", a);
      EXPECT_TRUE(seen.Is(httpx::ErrProjectUnavailable())) << what;
      EXPECT_TRUE(seen.message().starts_with("\"Keep\" was ")) << seen.message();
      EXPECT_TRUE(seen.message().ends_with(c.client_text_end)) << seen.message();
    };
    for (const Request& r : requests)
      check(std::string(r.path) + " " + r.body.dump(), r.who->Post(r.path, r.body));
    // This request is a multipart form and the next one a GET, so neither fits the table of JSON
    // posts above.
    check("upload",
          owner_->Multipart("/api/sync/upload", {{"projectId", id_}, {"path", "m.png"}, {"hash", Hash("P")}},
                            "m.png", "P"));
    check("check", owner_->Get("/api/sync/check?projectId=" + id_));
    // A project that no longer syncs also disappears from both lists, the owner's and the
    // grantee's.
    EXPECT_TRUE(owner_->Get("/api/sync/projects").body["projects"].is_null());
    EXPECT_FALSE(grantee_->Get("/api/sync/projects").body.contains("shared"));
  }
  // Nothing changed on the way; the owner may still delete the project, which frees its name.
  ASSERT_OK(SetProjectState(server_->service().storage(), kOwner, "Keep", ProjectState::kActive));
  EXPECT_EQ(OwnerFiles().size(), 8u);
  ASSERT_OK(SetProjectState(server_->service().storage(), kOwner, "Keep", ProjectState::kHandedOff));
  EXPECT_EQ(owner_->Post("/api/sync/delete-project", {{"projectName", "Keep"}}).status, 200);
  // This diff creates a new project under the old name. Had the deleted one still held the name,
  // the answer would be the 409 checked above.
  EXPECT_EQ(
      owner_->Post("/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm"}})
          .status,
      200);
}

class PlanLimitTest : public SharedProjectTest {
 protected:
  // Replaces the fixture's own SetUp, since the limit has to be in the options before the server
  // starts. The project "Keep" that the fixture makes already uses one of the two places.
  void SetUp() override {
    testing::TestServerOptions options;
    options.service.plan_projects = 2;
    Start(std::move(options));
  }
};

TEST_F(PlanLimitTest, NewProjectBeyondThePlanIsRefusedAndExistingOnesSync) {
  // With a holder, this diff creates the project when the name is new and syncs it when it exists,
  // so the same call tests both sides of the limit.
  auto full = [&](const std::string& name) {
    return owner_->Post("/api/sync/diff",
                        {{"projectName", name}, {"files", Json::array()}, {"holder", "gm"}});
  };
  ASSERT_EQ(full("Second").status, 200);
  // "Keep" and "Second" fill the plan of 2, so this is the first name that would go over it.
  ApiAnswer third = full("Third");
  EXPECT_EQ(third.status, 402) << third.raw;
  EXPECT_EQ(third.body["error"], "plan_required");
  EXPECT_EQ(third.body["feature"], "projects");
  EXPECT_EQ(third.body["reason"], "project_limit");
  EXPECT_EQ(third.body["limit"], 2);
  EXPECT_EQ(third.body["used"], 2);
  // The client gets the address it called as well, because the upgrade link is built from it: the
  // host's "api." becomes "app." and the port stays.
  Error seen =
      httpx::ServerErrorFor("http://api.localhost:3000", "POST /api/sync/diff", third.status, third.raw);
  const auto* plan = seen.As<httpx::PlanRequiredError>();
  ASSERT_NE(plan, nullptr) << seen.message();
  EXPECT_EQ(plan->Feature, "projects");
  EXPECT_EQ(plan->Limit, 2);
  EXPECT_EQ(plan->Used, 2);
  EXPECT_EQ(seen.message(),
            "Your plan holds 2 projects — delete one or upgrade to start another. (used 2 of 2)\n"
            "Upgrade: http://app.localhost:3000/billing");
  EXPECT_EQ(owner_->Get("/api/sync/projects").body["projects"].size(), 2u);

  // Existing projects keep syncing; a probe of the refused name still finds nothing.
  EXPECT_EQ(full("Keep").status, 200);
  // Written in lower case, the name still finds "Second". Were it taken for a new project, the
  // full plan would refuse it with 402.
  EXPECT_EQ(full("second").status, 200);
  // Without a holder nothing would be created, so the limit does not come into it and the answer
  // is a plain 404.
  EXPECT_EQ(owner_->Post("/api/sync/diff", {{"projectName", "Third"}, {"files", Json::array()}}).status, 404);
  // A project that no longer syncs leaves its place free; so does a deleted one.
  ASSERT_OK(SetProjectState(server_->service().storage(), kOwner, "Keep", ProjectState::kSuperseded));
  EXPECT_EQ(full("Third").status, 200);
  EXPECT_EQ(full("Fourth").status, 402);
  EXPECT_EQ(owner_->Post("/api/sync/delete-project", {{"projectName", "Second"}}).status, 200);
  EXPECT_EQ(full("Fourth").status, 200);
}

}  // namespace
}  // namespace vq::server
