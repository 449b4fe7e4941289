// Merging the registered projects with the account's, and setting one up in the default
// project folder, where a name from the service must never reach outside that folder.
#include "tray/merge.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/registry.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/home_fixture.h"

namespace vq::tray {
namespace {

class MergeTest : public config::HomeFixture {
 protected:
  bool Exists(const std::string& path) { return platform::FileSystem::Default().Stat(path).ok(); }
};

TEST_F(MergeTest, RegisteredFirstThenTheAccountsOthersByLetterCaseFreeNames) {
  const std::string projects = config::DefaultProjectDir();
  ASSERT_OK(platform::FileSystem::Default().MkdirAll(filepath::Join(projects, "Moon"), 0755));
  const std::vector<config::ProjectEntry> local = {{"campaign", "/work/campaign"}, {"Solo", "/work/solo"}};
  const std::vector<protocol::RemoteProject> remote = {
      {"p1", "Sun", ""}, {"p2", "Campaign", ""}, {"p3", "Moon", ""}};

  const std::vector<MergedProject> merged = mergeProjects(local, remote);
  const std::vector<MergedProject> want = {
      {"campaign", StatusSynced, "/work/campaign", "p2"},
      {"Solo", StatusSynced, "/work/solo", ""},
      {"Sun", StatusAvailable, "", "p1"},
      {"Moon", StatusSynced, filepath::Join(projects, "Moon"), "p3"},
  };
  EXPECT_EQ(merged, want);
  // The folder that was already there is registered now.
  Result<std::vector<config::ProjectEntry>> registry = config::LoadProjects();
  ASSERT_OK(registry);
  EXPECT_EQ(*registry, (std::vector<config::ProjectEntry>{{"Moon", filepath::Join(projects, "Moon")}}));
}

TEST_F(MergeTest, ANameThatIsNoPlainFolderNameIsNeverAPath) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"Moon", true},  {"Dragons of Ash", true},
      {"..", false},   {".", false},
      {"", false},     {"../Evil", false},
      {"a/b", false},  {"a\\b", false},
      {"/etc", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainFolderName(c.name), c.plain) << c.name;

  // A folder that a hostile name would point at, next to the project folder.
  ASSERT_OK(platform::FileSystem::Default().MkdirAll(filepath::Join(home_, "Evil"), 0755));
  const std::vector<MergedProject> merged = mergeProjects({}, {{"p1", "../Evil", ""}});
  EXPECT_EQ(merged, (std::vector<MergedProject>{{"../Evil", StatusAvailable, "", "p1"}}));
  Result<std::string> setUp = setupProject("../Evil");
  EXPECT_FALSE(setUp.ok());
  EXPECT_FALSE(setupProject("../../outside").ok());
  EXPECT_FALSE(Exists(filepath::Join(tmp_.path(), "outside")));
  Result<std::vector<config::ProjectEntry>> registry = config::LoadProjects();
  ASSERT_OK(registry);
  EXPECT_TRUE(registry->empty());
}

TEST_F(MergeTest, SetupMakesTheFolderAndRegistersIt) {
  Result<std::string> dir = setupProject("Moon");
  ASSERT_OK(dir);
  EXPECT_EQ(*dir, filepath::Join(config::DefaultProjectDir(), "Moon"));
  EXPECT_TRUE(Exists(*dir));
  // A folder that exists already is taken as it is.
  ASSERT_OK(setupProject("Moon"));
  Result<std::vector<config::ProjectEntry>> registry = config::LoadProjects();
  ASSERT_OK(registry);
  EXPECT_EQ(*registry, (std::vector<config::ProjectEntry>{{"Moon", *dir}}));
}

}  // namespace
}  // namespace vq::tray
