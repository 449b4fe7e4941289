/*
 * Checks how the credentials record turns into JSON and back, which file a load picks, and how
 * addresses follow from the environment name. The plain tests work on values in memory. The
 * fixture tests plant real files in a temporary tree that holds a home folder and a separate
 * working directory, then let Load, Path or findUp search it. The search depends on the working
 * directory and on environment variables, so those tests change directory or set a variable before
 * the call they check.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/home_fixture.h"
#include "version/version.h"

namespace vq::config {
namespace {

using ConfigTest = HomeFixture;

// Keeps only the nine permission bits, so that the file type bits cannot disturb a comparison with
// StoredPermissions. When Stat fails the result is 0, which matches none of the modes expected
// here.
uint32_t ModeOf(const std::string& path) {
  auto info = platform::FileSystem::Default().Stat(path);
  EXPECT_OK(info);
  return info.ok() ? (info->mode & 0777) : 0;
}

TEST(ConfigJsonTest, KeysInOrderAndEmptyOptionalsOmitted) {
  struct Case {
    Config cfg;
    std::string want;
  };
  // Fields are given in the order APIKey, Email, Env, Ruleset. The second case shows that an empty
  // key and email are still written, the last that a missing env does not take the ruleset with
  // it.
  const Case cases[] = {
      {{"k1", "a@b.c", "", ""}, "{\n  \"apiKey\": \"k1\",\n  \"email\": \"a@b.c\"\n}"},
      {{"", "", "", ""}, "{\n  \"apiKey\": \"\",\n  \"email\": \"\"\n}"},
      {{"k", "e", "dev", "my-rules"},
       "{\n  \"apiKey\": \"k\",\n  \"email\": \"e\",\n  \"env\": \"dev\",\n  \"ruleset\": \"my-rules\"\n}"},
      {{"k", "e", "", "r"}, "{\n  \"apiKey\": \"k\",\n  \"email\": \"e\",\n  \"ruleset\": \"r\"\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarshalIndent(ToJson(c.cfg)), c.want);
    // An omitted key must decode to the empty string it stood for, otherwise a save followed by a
    // load would change the record.
    auto back = ConfigFromJson(ToJson(c.cfg));
    ASSERT_OK(back);
    EXPECT_EQ(*back, c.cfg);
  }
}

TEST(ConfigJsonTest, DecodingIgnoresUnknownKeysAndRejectsWrongTypes) {
  // One document covers three lenient rules: "APIKEY" matches apiKey despite its case, the array
  // under the unknown key "extra" is skipped, and null leaves Env empty.
  auto ok = ConfigFromJson(*ParseJson(R"({"APIKEY":"k","email":"e","extra":[1],"env":null})"));
  ASSERT_OK(ok);
  EXPECT_EQ(ok->APIKey, "k");
  EXPECT_EQ(ok->Env, "");
  struct Case {
    const char* doc;
    const char* want;
  };
  // The error spells the key as the record does, so "Email" in the document is reported as
  // "email". A wrong type at the top level has no key to name, hence no prefix.
  const Case cases[] = {
      {R"({"apiKey": 5})", "apiKey: expected string, got number"},
      {R"({"Email": {}})", "email: expected string, got object"},
      {"[]", "expected object, got array"},
      {R"("text")", "expected object, got string"},
  };
  for (const Case& c : cases) {
    auto cfg = ConfigFromJson(*ParseJson(c.doc));
    ASSERT_FALSE(cfg.ok()) << c.doc;
    EXPECT_EQ(cfg.error().message(), c.want);
  }
}

TEST_F(ConfigTest, APIURLByEnvironment) {
  struct Case {
    std::string env;
    std::string want;
  };
  // Case and spaces count: "Dev", "STAGING" and " dev" all fall through to production, just as the
  // unlisted name "production" does.
  const Case cases[] = {
      {"", version::APIURLProduction},        {"dev", version::APIURLDev},
      {"staging", version::APIURLStaging},    {"Dev", version::APIURLProduction},
      {"STAGING", version::APIURLProduction}, {"production", version::APIURLProduction},
      {" dev", version::APIURLProduction},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.Env = c.env;
    EXPECT_EQ(cfg.APIURL(), c.want) << Quote(c.env);
    EXPECT_EQ(APIURLForEnv(c.env), c.want) << Quote(c.env);
  }
}

TEST_F(ConfigTest, DevAddressOverriddenByEnvironmentVariableOnlyWhenNonEmpty) {
  platform::SetEnv("TOMEKEEP_DEV_API", "http://127.0.0.1:4567");
  EXPECT_EQ(APIURLForEnv("dev"), "http://127.0.0.1:4567");
  // The variable is still set here, and must not leak into the other environments.
  EXPECT_EQ(APIURLForEnv("staging"), version::APIURLStaging);
  EXPECT_EQ(APIURLForEnv(""), version::APIURLProduction);
  // Set but empty is a state of its own, different from unset, and has to give the built-in
  // address rather than an empty one.
  platform::SetEnv("TOMEKEEP_DEV_API", "");
  EXPECT_EQ(APIURLForEnv("dev"), version::APIURLDev);
}

TEST(ConfigRulesetTest, EffectiveRulesetFallsBackToDefault) {
  EXPECT_EQ(Config{}.EffectiveRuleset(), "5e-srd");
  Config cfg;
  cfg.Ruleset = "pf2";
  EXPECT_EQ(cfg.EffectiveRuleset(), "pf2");
}

TEST_F(ConfigTest, SaveWritesPrivateFileInPrivateFolder) {
  Config cfg{"key-1", "me@example.com", "staging", ""};
  ASSERT_OK(Save(cfg, Location::kGlobal));
  const std::string path = filepath::Join({home_, ".vq", "config.json"});
  EXPECT_EQ(globalPath(), path);
  EXPECT_EQ(tmp_.Read("home/.vq/config.json"),
            "{\n  \"apiKey\": \"key-1\",\n  \"email\": \"me@example.com\",\n  \"env\": \"staging\"\n}");
  EXPECT_EQ(ModeOf(path), platform::StoredPermissions(0600, platform::FileType::kRegular));
  EXPECT_EQ(ModeOf(filepath::Dir(path)), platform::StoredPermissions(0700, platform::FileType::kDirectory));

  // Nothing was written under the working directory, so this load has to reach the global file
  // that Save just wrote.
  auto loaded = Load();
  ASSERT_OK(loaded);
  EXPECT_EQ(*loaded, cfg);
}

TEST_F(ConfigTest, SaveTightensAnExistingWideFile) {
  tmp_.Write("home/.vq/config.json", "{}");
  // The mode is set explicitly, so the test starts from a file that others can read whatever mode
  // Write gave it.
  ASSERT_OK(platform::FileSystem::Default().Chmod(tmp_.Path("home/.vq/config.json"), 0644));
  ASSERT_OK(Save(Config{"k", "", "", ""}, Location::kGlobal));
  EXPECT_EQ(ModeOf(tmp_.Path("home/.vq/config.json")),
            platform::StoredPermissions(0600, platform::FileType::kRegular));
}

TEST_F(ConfigTest, SaveLocalWritesIntoWorkingDirectory) {
  ASSERT_OK(Save(Config{"local", "", "", ""}, Location::kLocal));
  EXPECT_EQ(tmp_.Read("work/.vq/config.json"), "{\n  \"apiKey\": \"local\",\n  \"email\": \"\"\n}");
  EXPECT_EQ(ModeOf(tmp_.Path("work/.vq")), platform::StoredPermissions(0700, platform::FileType::kDirectory));
  // A local save must leave the home folder alone, or project credentials would replace the user's
  // global ones.
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), tmp_.Path("home/.vq/config.json")));
  auto local = LoadLocal();
  ASSERT_OK(local);
  EXPECT_EQ(local->APIKey, "local");
}

TEST_F(ConfigTest, LoadFailsWithoutAnyConfigOrWithABrokenOne) {
  auto missing = Load();
  ASSERT_FALSE(missing.ok());
  // The error keeps its kind, so a caller can tell a user without credentials from one whose file
  // is damaged.
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_FALSE(LoadLocal().ok());

  // The first two texts fail as JSON. The last two parse, and fail only when decoded: an array
  // where an object belongs, and a boolean as the key.
  for (const char* bad : {"{not json", "", "[1,2]", "{\"apiKey\": true}"}) {
    tmp_.Write("home/.vq/config.json", bad);
    EXPECT_FALSE(Load().ok()) << bad;
  }
}

TEST_F(ConfigTest, NearestConfigAboveWorkingDirectoryWins) {
  tmp_.Write("home/.vq/config.json", R"({"apiKey":"global","email":""})");
  tmp_.Write("work/proj/.vq/config.json", R"({"apiKey":"project","email":""})");
  // Two levels below the project root, so the search has to pass session-1 and c1 before it meets
  // the file in proj.
  const std::string deep = tmp_.Mkdir("work/proj/c1/session-1");

  Chdir(deep);
  EXPECT_EQ(Path(), filepath::Join({work_, "proj", ".vq", "config.json"}));
  ASSERT_OK(Load());
  EXPECT_EQ(Load()->APIKey, "project");

  // Outside the project the global file is used; inside the home folder it is found by walking up.
  Chdir(work_);
  // The search goes upward only, so the file in work/proj is not found from work itself.
  EXPECT_EQ(Load()->APIKey, "global");
  Chdir(tmp_.Mkdir("home/notes"));
  EXPECT_EQ(Path(), filepath::Join({home_, ".vq", "config.json"}));
}

TEST_F(ConfigTest, FindUpReportsNothingWhenNoFileAbove) {
  EXPECT_EQ(findUp(tmp_.Mkdir("work/a/b")), "");
  tmp_.Write("work/a/.vq/config.json", "{}");
  // Folder b has no file yet, so the search moves up one level and stops at a.
  EXPECT_EQ(findUp(tmp_.Path("work/a/b")), filepath::Join({work_, "a", ".vq", "config.json"}));
  // Any status answer counts, even for a folder standing where the file should be.
  tmp_.Mkdir("work/a/b/.vq/config.json");
  // The folder just made in b is nearer than the real file in a, and so it wins.
  EXPECT_EQ(findUp(tmp_.Path("work/a/b")), filepath::Join({work_, "a", "b", ".vq", "config.json"}));
}

TEST_F(ConfigTest, LoadForProjectPrefersTheProjectsOwnFile) {
  tmp_.Write("home/.vq/config.json", R"({"apiKey":"global","email":""})");
  tmp_.Write("work/p1/.vq/config.json", R"({"apiKey":"p1","email":""})");
  tmp_.Mkdir("work/p2");
  EXPECT_EQ(LoadForProject(tmp_.Path("work/p1"))->APIKey, "p1");
  EXPECT_EQ(LoadForProject(tmp_.Path("work/p2"))->APIKey, "global");
  // A project file that exists but is broken is an error. Falling back to "global" here would
  // quietly use other credentials than the project asks for.
  tmp_.Write("work/p1/.vq/config.json", "{broken");
  EXPECT_FALSE(LoadForProject(tmp_.Path("work/p1")).ok());
}

TEST_F(ConfigTest, PathsWithoutAHomeFolderAreRelative) {
  // Without a home the global and the local path become the same relative path, so both locations
  // then mean one file.
  platform::UnsetEnv(platform::kHomeVariable);
  EXPECT_EQ(globalPath(), filepath::Join({".vq", "config.json"}));
  EXPECT_EQ(localPath(), filepath::Join({".vq", "config.json"}));
  EXPECT_EQ(DefaultProjectDir(), "Tomekeep");
}

TEST_F(ConfigTest, DefaultProjectDirIsInHome) {
  EXPECT_EQ(DefaultProjectDir(), filepath::Join(home_, "Tomekeep"));
}

TEST(WebAppURLTest, FirstApiBecomesApp) {
  struct Case {
    std::string api;
    std::string want;
  };
  // Only the first match changes: "api.api.example" becomes "app.api.example". An address without
  // "api.", such as the numeric one, comes back as it was.
  const Case cases[] = {
      {"http://api.localhost:3000", "http://app.localhost:3000"},
      {"https://api.staging.example", "https://app.staging.example"},
      {"https://api.api.example", "https://app.api.example"},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebAppURL(c.api), c.want) << c.api;
}

}  // namespace
}  // namespace vq::config
