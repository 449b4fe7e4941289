/*
 * Runs the binding functions on temporary folders, checking the text and permission bits on disk
 * as well as the id that loads back.
 */
#include "sync/binding.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "sync/manifest_cache.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;

TEST(BindingTest, SavedBindingIsPrivateJsonAndLoadsBack) {
  TempDir root;
  ASSERT_OK(SaveBinding(root.path(), "proj-42"));
  // Pins the exact text, two-space indent and no final newline, so a change in JSON formatting
  // fails here.
  EXPECT_EQ(root.Read(".vq/project.json"), "{\n  \"projectId\": \"proj-42\"\n}");
  auto& fs = platform::FileSystem::Default();
  auto file = fs.Stat(bindingPath(root.path()));
  ASSERT_OK(file);
  // The mask drops the file type bits; the expected side is what the platform stores for 0600,
  // which need not be 0600 itself.
  EXPECT_EQ(file->mode & 0777, platform::StoredPermissions(0600, platform::FileType::kRegular));
  auto folder = fs.Stat(root.Path(".vq"));
  ASSERT_OK(folder);
  EXPECT_EQ(folder->mode & 0777, platform::StoredPermissions(0700, platform::FileType::kDirectory));
  EXPECT_EQ(LoadBinding(root.path()), "proj-42");
}

TEST(BindingTest, UnreadableBindingsReadAsUnbound) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing", nullptr},
      {"not json", "projectId: p"},
      {"wrong type", "{\"projectId\": 7}"},
      {"no key", "{}"},
  };
  // A new folder per case keeps the missing-file case from finding another case's file.
  for (const auto& c : cases) {
    TempDir root;
    if (c.content != nullptr) root.Write(".vq/project.json", c.content);
    EXPECT_EQ(LoadBinding(root.path()), "") << c.name;
  }
}

TEST(BindingTest, EmptyIdLeavesTheBindingAlone) {
  TempDir root;
  ASSERT_OK(SaveBinding(root.path(), "proj-1"));
  // Succeeds without writing, so the first id must survive.
  ASSERT_OK(SaveBinding(root.path(), ""));
  EXPECT_EQ(LoadBinding(root.path()), "proj-1");
}

TEST(BindingTest, ForgetProjectDropsBindingAndCacheOnly) {
  TempDir root;
  ASSERT_OK(SaveBinding(root.path(), "proj-1"));
  root.Write(".vq/manifest.json", "{}");
  // A neighbour in the same folder shows that forgetting removes two named files and not .vq as a
  // whole.
  root.Write(".vq/remote.json", "{\"ref\": \"@a/b\"}");
  ASSERT_OK(ForgetProject(root.path()));
  auto& fs = platform::FileSystem::Default();
  EXPECT_FALSE(platform::Exists(fs, bindingPath(root.path())));
  EXPECT_FALSE(platform::Exists(fs, manifestCachePath(root.path())));
  EXPECT_TRUE(platform::Exists(fs, root.Path(".vq/remote.json")));
  // Already gone: nothing to do, no error.
  EXPECT_OK(ForgetProject(root.path()));
}

}  // namespace
}  // namespace vq::sync
