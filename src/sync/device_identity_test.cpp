/*
 * Checks, in temporary folders, that a stored device id is reused, that a missing or blank one is
 * made and then kept, and that no id comes back when the folder cannot be made. Label building is
 * tested apart, without files.
 */
#include "sync/device_identity.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using testing::TempDir;

bool isSixHexDigits(const std::string& s) {
  return s.size() == 6 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DeviceIdentityTest, AnExistingIdIsReadTrimmed) {
  TempDir dir;
  dir.Write("device-id", " \t0a1b2c \n");
  EXPECT_EQ(loadDeviceIdentity(dir.path()), "0a1b2c");
  EXPECT_EQ(dir.Read("device-id"), " \t0a1b2c \n");
}

TEST(DeviceIdentityTest, AMissingOrBlankIdIsMadeAndKept) {
  // Null writes no file at all; the other two leave a file that trims to nothing, which counts as
  // no id.
  for (const char* content : {static_cast<const char*>(nullptr), "", " \n"}) {
    TempDir home;
    const std::string dir = home.Path(".vq");
    if (content != nullptr) home.Write(".vq/device-id", content);
    const std::string id = loadDeviceIdentity(dir);
    EXPECT_TRUE(isSixHexDigits(id)) << id;
    EXPECT_EQ(home.Read(".vq/device-id"), id + "\n");
    auto info = platform::FileSystem::Default().Stat(filepath::Join(dir, "device-id"));
    ASSERT_OK(info);
    EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0644, platform::FileType::kRegular));
    // A second fresh id would match this one only once in 16,777,216 times, so equality shows the
    // file was read back.
    EXPECT_EQ(loadDeviceIdentity(dir), id);
  }
}

TEST(DeviceIdentityTest, NoIdWhenNoneCanBeWritten) {
  TempDir home;
  home.Write("blocked", "a file where the folder goes");
  // The parent is a regular file, so MkdirAll cannot make a folder beneath it.
  EXPECT_EQ(loadDeviceIdentity(home.Path("blocked/.vq")), "");
}

TEST(HolderLabelTest, HostAndIdentity) {
  const struct {
    const char* host;
    const char* identity;
    const char* want;
  } cases[] = {
      {"DESKTOP-7", "0a1b2c", "DESKTOP-7-0a1b2c"},
      {"DESKTOP-7", "", "DESKTOP-7"},
      {"", "0a1b2c", "cli-0a1b2c"},
      {"", "", "cli"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(holderLabel(c.host, c.identity), c.want) << c.host << "/" << c.identity;
}

}  // namespace
}  // namespace vq::sync
