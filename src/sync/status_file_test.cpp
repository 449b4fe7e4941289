/*
 * Covers the key, the JSON form and the files on disk. The first two need no folder; the
 * StatusFileTest cases write under the home folder of the fixture and read back through
 * ReadAllStatus or look at the files directly.
 */
#include "sync/status_file.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/home_fixture.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

TEST(ProjectKeyTest, HashesTheRootExactlyAsGiven) {
  // The literal pins the key: if the hash or its length changed, status files already on disk
  // would no longer be found under their root's name.
  EXPECT_EQ(projectKey("/home/gm/Dragons"), "e8097d4768eb9db7");
  // A trailing slash or another case gives another key, since the root is hashed without any
  // normalising.
  EXPECT_NE(projectKey("/home/gm/Dragons/"), projectKey("/home/gm/Dragons"));
  EXPECT_NE(projectKey("/home/gm/dragons"), projectKey("/home/gm/Dragons"));
}

TEST(StatusInfoTest, JsonKeepsTheKeyOrderAndLeavesOutWhatIsUnset) {
  // The values follow the declaration order of StatusInfo, so reordering its fields changes what
  // this line means.
  StatusInfo info{true, 4242, "Dragons", "/home/gm/Dragons", std::nullopt, "", 3, 2, 1, 0};
  // Comparing the whole text checks the key order as well as the absence of lastSyncAt and
  // lastError.
  EXPECT_EQ(MarshalIndent(ToJson(info)),
            "{\n  \"running\": true,\n  \"pid\": 4242,\n  \"project\": \"Dragons\",\n"
            "  \"rootDir\": \"/home/gm/Dragons\",\n  \"filesPushed\": 3,\n  \"filesPulled\": 2,\n"
            "  \"merged\": 1,\n  \"displaced\": 0\n}");
  // The fraction .25 must come back as written, not padded to nine digits.
  info.LastSyncAt = *ParseRFC3339("2026-12-15T10:00:00.25Z");
  info.LastError = "failed to get diff: boom";
  Json doc = ToJson(info);
  EXPECT_EQ(doc["lastSyncAt"], "2026-12-15T10:00:00.25Z");
  EXPECT_EQ(doc["lastError"], "failed to get diff: boom");
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "pid", "project", "rootDir", "lastSyncAt", "lastError",
                                            "filesPushed", "filesPulled", "merged", "displaced"}));
}

class StatusFileTest : public config::HomeFixture {
 protected:
  static StatusInfo Status(const std::string& root, const std::string& name) {
    StatusInfo info;
    info.Running = true;
    info.PID = 100;
    info.Project = name;
    info.RootDir = root;
    // Nine fraction digits and an offset make the round trip strict: the instant is
    // 08:00:00.123456789 UTC, and losing either part would break the equality after reading.
    info.LastSyncAt = *ParseRFC3339("2026-12-15T10:00:00.123456789+02:00");
    info.FilesPushed = 1;
    return info;
  }
  std::string Dir() const { return filepath::Join(home_, ".vq"); }
  platform::FileSystem& fs_ = platform::FileSystem::Default();
};

TEST_F(StatusFileTest, WrittenStatusIsPrivateAndReadsBack) {
  const StatusInfo info = Status("/p/dragons", "Dragons");
  ASSERT_OK(WriteStatus(info));
  EXPECT_EQ(statusPath("/p/dragons"), filepath::Join(Dir(), "status-" + projectKey("/p/dragons") + ".json"));
  auto file = fs_.Stat(statusPath("/p/dragons"));
  ASSERT_OK(file);
  // The expected bits go through StoredPermissions instead of being a bare 0600, so the check
  // follows what the platform stores.
  EXPECT_EQ(file->mode & 0777, platform::StoredPermissions(0600, platform::FileType::kRegular));
  auto folder = fs_.Stat(Dir());
  ASSERT_OK(folder);
  EXPECT_EQ(folder->mode & 0777, platform::StoredPermissions(0700, platform::FileType::kDirectory));

  auto all = ReadAllStatus({});
  ASSERT_OK(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0], info);
  // Only the status file itself is left: the replacement went through a rename.
  auto names = fs_.ReadDir(Dir());
  ASSERT_OK(names);
  EXPECT_EQ(names->size(), 1u);
}

TEST_F(StatusFileTest, ReadAllStatusDropsFilesOfUnregisteredRootsOnlyWhenGivenAList) {
  ASSERT_OK(WriteStatus(Status("/p/a", "A")));
  ASSERT_OK(WriteStatus(Status("/p/b", "B")));

  // An empty list must leave both files in place; the pruning call comes after it because it
  // deletes one of them.
  auto everything = ReadAllStatus({});
  ASSERT_OK(everything);
  EXPECT_EQ(everything->size(), 2u);
  EXPECT_TRUE(platform::Exists(fs_, statusPath("/p/a")));

  // "/p/b" is listed and kept, "/p/a" is not and loses its file, and "/p/c" has no file, which
  // adds no record and is no error.
  auto listed = ReadAllStatus({"/p/b", "/p/c"});
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Project, "B");
  EXPECT_FALSE(platform::Exists(fs_, statusPath("/p/a")));
  EXPECT_TRUE(platform::Exists(fs_, statusPath("/p/b")));
}

TEST_F(StatusFileTest, MalformedAndForeignFilesAreSkippedAndLeftAlone) {
  ASSERT_OK(WriteStatus(Status("/p/a", "A")));
  // The first two names fit the status pattern, so these files are read and fail in decoding;
  // projects.json is passed over by its name alone.
  const std::string broken = filepath::Join(Dir(), "status-0000000000000000.json");
  const std::string bad_time = filepath::Join(Dir(), "status-1111111111111111.json");
  const std::string other = filepath::Join(Dir(), "projects.json");
  ASSERT_OK(fs_.WriteFile(broken, "{\"running\": tru", 0600));
  // Its root "/p/x" is not in the list below, yet the file must survive: the bad time stops the
  // decoding before the registry check could delete it.
  ASSERT_OK(fs_.WriteFile(bad_time, "{\"rootDir\": \"/p/x\", \"lastSyncAt\": \"yesterday\"}", 0600));
  ASSERT_OK(fs_.WriteFile(other, "[{\"rootDir\": \"/p/z\"}]", 0600));

  auto listed = ReadAllStatus({"/p/a"});
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].RootDir, "/p/a");
  for (const std::string& path : {broken, bad_time, other}) EXPECT_TRUE(platform::Exists(fs_, path)) << path;
}

TEST_F(StatusFileTest, NoFolderMeansNoStatus) {
  // No status was written, so the missing folder has to read as an empty list and not as an error.
  auto all = ReadAllStatus({"/p/a"});
  ASSERT_OK(all);
  EXPECT_TRUE(all->empty());
}

TEST_F(StatusFileTest, ClearStatusRemovesTheProjectsFile) {
  ASSERT_OK(WriteStatus(Status("/p/a", "A")));
  ASSERT_OK(WriteStatus(Status("/p/b", "B")));
  ClearStatus("/p/a");
  // Clearing a root that has no file must do nothing, in particular not touch the file of "/p/b".
  ClearStatus("/p/never");
  EXPECT_FALSE(platform::Exists(fs_, statusPath("/p/a")));
  EXPECT_TRUE(platform::Exists(fs_, statusPath("/p/b")));
}

TEST_F(StatusFileTest, WithoutAHomeTheFolderIsRelative) {
  platform::UnsetEnv(platform::kHomeVariable);
  // The empty home adds no leading slash; "/.vq" would be a folder at the root of the file system.
  EXPECT_EQ(statusDir(), ".vq");
}

}  // namespace
}  // namespace vq::sync
