/*
 * Runs MadeFolders against a real temporary folder that stands in for a home, part of it there
 * beforehand and part made by MakeAll. The checks look at what is left on disk after RemoveEmpty.
 */
#include "winsetup/made_folders.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::winsetup {
namespace {

TEST(MadeFoldersTest, RemovesOnlyTheFoldersItMadeOnceEmpty) {
  testing::TempDir tmp;
  auto& fs = platform::FileSystem::Default();
  tmp.Mkdir("home/.local");  // the user's own
  // The record lies in share/app, which the first MakeAll creates. That folder can only go if the
  // record is deleted before it.
  MadeFolders made(fs, tmp.Path("home/.local/share/app/made-folders"));
  ASSERT_OK(made.MakeAll(tmp.Path("home/.local/share/app/bin"), 0755));
  ASSERT_OK(made.MakeAll(tmp.Path("home/.local/bin"), 0755));
  ASSERT_OK(made.MakeAll(tmp.Path("home/.config/autostart"), 0755));
  // This file keeps .config from being empty, so .config stays although it was recorded, while
  // autostart inside it goes.
  tmp.Write("home/.config/settings", "the user's file, written after the install");

  made.RemoveEmpty();
  EXPECT_TRUE(platform::IsDir(fs, tmp.Path("home/.local")));
  EXPECT_FALSE(platform::Exists(fs, tmp.Path("home/.local/share")));
  EXPECT_FALSE(platform::Exists(fs, tmp.Path("home/.local/bin")));
  EXPECT_FALSE(platform::Exists(fs, tmp.Path("home/.config/autostart")));
  EXPECT_EQ(tmp.Read("home/.config/settings"), "the user's file, written after the install");
}

TEST(MadeFoldersTest, AFolderThatExistedIsNeverRecorded) {
  testing::TempDir tmp;
  auto& fs = platform::FileSystem::Default();
  tmp.Mkdir("home/.local/bin");
  MadeFolders made(fs, tmp.Path("home/record/made-folders"));
  // With nothing missing, MakeAll returns before it creates the record's own folder.
  ASSERT_OK(made.MakeAll(tmp.Path("home/.local/bin"), 0755));
  EXPECT_FALSE(platform::Exists(fs, tmp.Path("home/record"))) << "nothing made, nothing recorded";
  made.RemoveEmpty();
  EXPECT_TRUE(platform::IsDir(fs, tmp.Path("home/.local/bin")));
}

}  // namespace
}  // namespace vq::winsetup
