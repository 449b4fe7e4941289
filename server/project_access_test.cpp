/*
 * Tests who reaches a project and which paths, from parsing names through grants stored in a real
 * database to opening an old one. The first two tests need no storage. The AccessLookupTest cases
 * start from one project with an owner, a future grantee and a stranger, and change it through the
 * administration functions. The last test builds a database with an older schema by hand and opens
 * it through Storage.
 */
#include "server/project_access.h"

#include <gtest/gtest.h>

#include "server/project_admin.h"
#include "server/sqlite.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

TEST(ProjectNameTest, ParsesNamesAndReferences) {
  struct Case {
    const char* raw;
    const char* owner;  // nullptr: refused
    const char* name;
  };
  // "@guild/" has an empty name and "@/Keep" an empty owner, while "@guild" lacks the slash.
  // "@guild/a/b" splits at the first slash, and the name "a/b" is then refused like the plain
  // "a/b" below it.
  const Case cases[] = {
      {"Keep", "", "Keep"},
      {"The Keep (2)", "", "The Keep (2)"},
      {"@guild/Keep", "guild", "Keep"},
      {"@guild/", nullptr, nullptr},
      {"@/Keep", nullptr, nullptr},
      {"@guild", nullptr, nullptr},
      {"@guild/a/b", nullptr, nullptr},
      {"a/b", nullptr, nullptr},
      {"a\\b", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"tab\there", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = ParseProjectName(c.raw);
    if (c.owner == nullptr) {
      EXPECT_FALSE(parsed.ok()) << c.raw;
      continue;
    }
    // This must stop the test on failure, since the next lines read the parsed value.
    ASSERT_TRUE(parsed.ok()) << c.raw << ": " << parsed.error().message();
    EXPECT_EQ(parsed->owner_slug, c.owner) << c.raw;
    EXPECT_EQ(parsed->name, c.name) << c.raw;
  }
}

TEST(ProjectAccessTest, RegionsCoverTheirFoldersAndShowTheFoldersAbove) {
  ProjectAccess grantee;
  grantee.regions = {"Library/NPCs", "Maps"};
  ProjectAccess whole;
  // A single empty region grants the whole project. It still differs from the owner's access,
  // whose list has no entries at all, and the last two checks hold that line.
  whole.regions = {""};
  ProjectAccess owner;
  struct Case {
    const char* path;
    bool covers, sees;
  };
  // A folder entry ends in "/", so "Library/NPCs" and "Maps" without one are file paths and fall
  // outside the grants of the same name. "Library/" is seen but not covered, because it lies above
  // a grant. The lower-case paths show that comparison ignores case.
  const Case cases[] = {
      {"Library/NPCs/", true, true},
      {"Library/NPCs/tanner.md", true, true},
      {"library/npcs/Deep/x.md", true, true},
      {"Maps/town.png", true, true},
      {"Library/", false, true},
      {"library/", false, true},
      {"Library/NPCs", false, false},
      {"Library/NPCs.md", false, false},
      {"Library/NPCsX/a.md", false, false},
      {"Library/Spells/", false, false},
      {"Lib/", false, false},
      {"Maps", false, false},
      {"top.md", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grantee.Covers(c.path), c.covers) << c.path;
    EXPECT_EQ(grantee.Sees(c.path), c.sees) << c.path;
    EXPECT_TRUE(whole.Covers(c.path)) << c.path;
    EXPECT_TRUE(owner.Covers(c.path)) << c.path;
  }
  EXPECT_TRUE(owner.IsOwner());
  EXPECT_FALSE(whole.IsOwner());
}

class AccessLookupTest : public ::testing::Test {
 protected:
  // The commit makes the rows visible to the sessions that later calls open. The tests rely on the
  // owner getting the slug "gm".
  void SetUp() override {
    auto opened = Storage::Open(tmp_.Path("db"));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    storage_ = std::move(opened).value();
    auto s = storage_->Begin();
    ASSERT_TRUE(s.ok());
    owner_ = *s->CreateAccount("gm@example.com", "Game Master", 1);
    grantee_ = *s->CreateAccount("pc@example.com", "Player", 1);
    stranger_ = *s->CreateAccount("x@example.com", "X", 1);
    project_ = *s->CreateProject(owner_.id, "Keep", 1);
    ASSERT_OK(s->Commit());
  }

  // Opens a session of its own for each lookup, so it reads what earlier calls committed. A
  // storage error fails the test and then counts as nothing found.
  std::optional<ProjectAccess> ByName(const Account& a, const std::string& name) {
    auto s = storage_->Begin();
    EXPECT_TRUE(s.ok());
    auto found = AccessByName(*s, a, name);
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::nullopt;
  }
  std::optional<ProjectAccess> ById(const Account& a, const std::string& id) {
    auto s = storage_->Begin();
    EXPECT_TRUE(s.ok());
    auto found = AccessById(*s, a, id);
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::nullopt;
  }

  // Members are destroyed in reverse order, so the storage goes before the directory object that
  // its database path came from.
  testing::TempDir tmp_;
  std::unique_ptr<Storage> storage_;
  Account owner_, grantee_, stranger_;
  Project project_;
};

TEST_F(AccessLookupTest, OwnerGranteeAndStranger) {
  // A plain name matches in any case, and the owner may also use the full reference to the
  // project.
  for (const char* name : {"Keep", "keep", "@gm/Keep"}) {
    auto own = ByName(owner_, name);
    ASSERT_TRUE(own.has_value()) << name;
    EXPECT_TRUE(own->IsOwner());
    EXPECT_EQ(own->project.id, project_.id);
    EXPECT_EQ(own->owner.id, owner_.id);
  }
  // Before any grant, the correct reference and even the correct id give nothing.
  EXPECT_FALSE(ByName(grantee_, "@gm/Keep").has_value());
  EXPECT_FALSE(ById(grantee_, project_.id).has_value());

  auto held = ShareProject(*storage_, "gm@example.com", "Keep", "pc@example.com", {"Maps/", "Library/NPCs"});
  ASSERT_TRUE(held.ok()) << held.error().message();
  // The grants come back without the trailing slash and in sorted order, although "Maps/" was
  // given first.
  EXPECT_EQ(*held, (std::vector<std::string>{"Library/NPCs", "Maps"}));
  // Lookup by name and by id must give the same access.
  for (auto found : {ByName(grantee_, "@gm/Keep"), ById(grantee_, project_.id)}) {
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->IsOwner());
    EXPECT_EQ(found->owner.slug, "gm");
    EXPECT_EQ(found->regions, (std::vector<std::string>{"Library/NPCs", "Maps"}));
    EXPECT_EQ(found->Ref(), "@gm/Keep");
  }
  // The grantee's own names never reach the owner's project.
  EXPECT_FALSE(ByName(grantee_, "Keep").has_value());
  // Sharing with one account opens nothing to another.
  EXPECT_FALSE(ByName(stranger_, "@gm/Keep").has_value());
  EXPECT_FALSE(ById(stranger_, project_.id).has_value());
  EXPECT_FALSE(ById(owner_, "").has_value());

  // The folder is matched without regard to case or trailing slash, so this removes "Library/NPCs"
  // and leaves "Maps".
  held = UnshareProject(*storage_, "gm@example.com", "Keep", "pc@example.com", {"library/npcs/"});
  ASSERT_TRUE(held.ok()) << held.error().message();
  EXPECT_EQ(*held, std::vector<std::string>{"Maps"});
  // An empty list takes back every grant that is left, after which the project is hidden from the
  // grantee again.
  held = UnshareProject(*storage_, "gm@example.com", "Keep", "pc@example.com", {});
  ASSERT_TRUE(held.ok());
  EXPECT_FALSE(ByName(grantee_, "@gm/Keep").has_value());
}

TEST_F(AccessLookupTest, AdministrationRefusesWhatItCannotDo) {
  // One existing grant gives the unshare cases something to lose, which the check at the end of
  // the test looks at.
  ASSERT_TRUE(ShareProject(*storage_, "gm@example.com", "Keep", "pc@example.com", {"Maps"}).ok());
  struct Case {
    const char* label;
    std::function<Error()> run;
    const char* message;
  };
  auto share = [&](std::string owner, std::string project, std::string grantee,
                   std::vector<std::string> folders) {
    // The arguments are captured by copy, because the returned function runs after this call's
    // parameters are gone.
    return [=, this] { return ShareProject(*storage_, owner, project, grantee, folders).error(); };
  };
  auto unshare = [&](std::string grantee, std::vector<std::string> folders) {
    return
        [=, this] { return UnshareProject(*storage_, "gm@example.com", "Keep", grantee, folders).error(); };
  };
  // The folder messages show a path such as "/etc/" because a slash is added before the path
  // check, while the backslash and only-slashes cases are refused earlier and quote the folder as
  // given. The owner is recognised in another letter case, and the message repeats the address as
  // typed. In "folder never granted", "Maps" is removed first and "Library" then fails, so that
  // case also tests that the removal is undone.
  const Case cases[] = {
      {"unknown owner", share("nobody@example.com", "Keep", "pc@example.com", {}),
       "no account \"nobody@example.com\""},
      {"unknown project", share("gm@example.com", "Nope", "pc@example.com", {}),
       "\"gm@example.com\" has no project \"Nope\""},
      {"unknown grantee", share("gm@example.com", "Keep", "who@example.com", {}),
       "no account \"who@example.com\""},
      {"the owner itself", share("gm@example.com", "Keep", "GM@example.com", {}),
       "\"GM@example.com\" owns \"Keep\" already"},
      {"parent segment", share("gm@example.com", "Keep", "pc@example.com", {"Library/../Secrets"}),
       "invalid path \"Library/../Secrets/\": \".\" or \"..\" segment"},
      {"absolute", share("gm@example.com", "Keep", "pc@example.com", {"/etc"}),
       "invalid path \"/etc/\": absolute path"},
      {"backslashes", share("gm@example.com", "Keep", "pc@example.com", {"Library\\NPCs"}),
       "invalid folder \"Library\\\\NPCs\": use forward slashes"},
      {"only slashes", share("gm@example.com", "Keep", "pc@example.com", {"/"}),
       "invalid folder \"/\": name a folder inside the project"},
      {"a reference", share("gm@example.com", "@gm/Keep", "pc@example.com", {}),
       "name the project without an owner: \"@gm/Keep\""},
      {"folder never granted", unshare("pc@example.com", {"Maps", "Library"}),
       "\"pc@example.com\" holds no grant of \"Library\" in \"Keep\""},
      {"nothing shared", unshare("x@example.com", {}), "\"Keep\" is not shared with \"x@example.com\""},
  };
  // The cases run in order on one database, and each is expected to leave it unchanged.
  for (const Case& c : cases) {
    Error err = c.run();
    EXPECT_EQ(err.message(), c.message) << c.label;
  }
  // A refused unshare took nothing back.
  EXPECT_EQ(ByName(grantee_, "@gm/Keep")->regions, std::vector<std::string>{"Maps"});
}

TEST_F(AccessLookupTest, StatesAreStoredOnTheProject) {
  ASSERT_OK(SetProjectState(*storage_, "gm@example.com", "keep", ProjectState::kSuperseded));
  // A superseded project can still be looked up by its owner; only its state differs.
  EXPECT_EQ(ByName(owner_, "Keep")->project.state, ProjectState::kSuperseded);
  EXPECT_EQ(SetProjectState(*storage_, "gm@example.com", "Nope", ProjectState::kHandedOff).message(),
            "\"gm@example.com\" has no project \"Nope\"");
  auto s = storage_->Begin();
  ASSERT_TRUE(s.ok());
  // The owner's single project is no longer active, so the count falls to zero.
  EXPECT_EQ(*s->CountActiveProjects(owner_.id), 0);
}

// A database written before shares and project states existed.
constexpr std::string_view kOldSchema = R"sql(
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, created_ns INTEGER NOT NULL);
CREATE TABLE api_keys(
  hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), created_ns INTEGER NOT NULL);
CREATE TABLE projects(
  id TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), name TEXT NOT NULL,
  name_key TEXT NOT NULL, created_ns INTEGER NOT NULL, updated_ns INTEGER NOT NULL,
  UNIQUE(account_id, name_key));
INSERT INTO accounts VALUES(1, 'gm@example.com', 'gm', 'GM', 1);
INSERT INTO accounts VALUES(2, 'pc@example.com', 'pc', 'PC', 1);
INSERT INTO projects VALUES('p1', 1, 'Old Keep', 'old keep', 1, 7);
)sql";

// Opens a database whose tables lack shares, project states and passwords, and checks that the old
// rows survive with sensible defaults.
TEST(StorageMigrationTest, OldDatabaseOpensWithSharesAndStates) {
  testing::TempDir tmp;
  std::string path = tmp.Path("old.db");
  {
    // The inner block closes this direct connection before Storage opens the same file.
    auto db = Db::Open(path);
    ASSERT_TRUE(db.ok());
    ASSERT_OK((*db)->Exec(kOldSchema));
  }
  for (int round = 0; round < 2; ++round) {  // the second opening finds nothing left to do
    auto storage = Storage::Open(path);
    ASSERT_TRUE(storage.ok()) << storage.error().message();
    // The second round repeats a grant that is already stored. It must succeed and, as the list
    // below shows, must not add a second "Maps".
    ASSERT_TRUE(ShareProject(**storage, "gm@example.com", "Old Keep", "pc@example.com", {"Maps"}).ok());
    auto s = (*storage)->Begin();
    ASSERT_TRUE(s.ok());
    auto project = s->ProjectById("p1");
    ASSERT_TRUE(project.ok() && project->has_value());
    EXPECT_EQ((*project)->state, ProjectState::kActive);
    // The row was written with 7 as its update time, so neither the upgrade nor the sharing may
    // touch it.
    EXPECT_EQ((*project)->updated_ns, 7);
    EXPECT_EQ(*s->SharedFolders("p1", 2), std::vector<std::string>{"Maps"});
    EXPECT_EQ(*s->PasswordHash(1), "") << "accounts made before passwords have none";
  }
}

}  // namespace
}  // namespace vq::server
