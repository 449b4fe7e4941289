/*
 * Runs manifestKeys over a table of running names, with the base and both program names fixed, and
 * compares the result field by field.
 */
#include "update/platform_keys.h"

#include <gtest/gtest.h>

namespace vq::update {
namespace {

TEST(ManifestKeysTest, OwnAndCompanionByTheRunningName) {
  struct Case {
    std::string_view exe;
    ManifestKeys want;
  } cases[] = {
      {"Tomekeep.exe", {"windows-amd64-app", "windows-amd64", "vq.exe"}},
      {"TOMEKEEP.EXE", {"windows-amd64-app", "windows-amd64", "vq.exe"}},
      {"vq.exe", {"windows-amd64", "windows-amd64-app", "Tomekeep.exe"}},
      {"VQ.exe", {"windows-amd64", "windows-amd64-app", "Tomekeep.exe"}},
      {"vq-old.exe", {"windows-amd64", "", ""}},
      {"", {"windows-amd64", "", ""}},
  };
  // The upper-case rows pin the case-insensitive match; "vq-old.exe" shows that sharing a prefix
  // is not enough, and the empty name falls through to base alone.
  for (const auto& c : cases) {
    ManifestKeys got = manifestKeys("windows-amd64", c.exe, "vq.exe", "Tomekeep.exe");
    EXPECT_EQ(got.own, c.want.own) << c.exe;
    EXPECT_EQ(got.companion, c.want.companion) << c.exe;
    EXPECT_EQ(got.companion_file, c.want.companion_file) << c.exe;
  }
}

}  // namespace
}  // namespace vq::update
