/*
 * Checks the path renaming against a fixed set of existing entries, covering replaced files and
 * folders, names left alone and collisions.
 */
#include "server/windows_names.h"

#include <gtest/gtest.h>

#include <set>

namespace vq::server {
namespace {

TEST(WindowsNamesTest, ReplacesOnlySegmentsWindowsCannotHold) {
  // One clash under npcs/ and two under a/, so the same cleaned name must end as " (2)" in one
  // folder and " (3)" in the other.
  const std::set<std::string> existing = {"npcs/Who What.md", "a/Who What.md", "a/Who What (2).md"};
  auto taken = [&](const std::string& p) { return existing.count(p) != 0; };
  struct Case {
    std::string in, want;
  };
  // The first two paths need no change; the "#" and the space in them are fine on Windows.
  const Case cases[] = {
      {"npcs/Old Man.md", "npcs/Old Man.md"},
      {"Library/Spells #1.md", "Library/Spells #1.md"},
      {"npcs/Who: What.md", "npcs/Who What (2).md"},
      {"a/Who? What.md", "a/Who What (3).md"},
      {"Bad|Folder/ok.md", "Bad Folder/ok.md"},
      {"trailing dot./x.png", "trailing dot/x.png"},
      {"CON.md", "CON.md"},  // only a whole device name is refused, as the client judges it
      {"maps/aux", "maps/aux_"},
      {"Empty?/", "Empty/"},
      {"???.md", "untitled.md"},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsSafePath(c.in, taken), c.want) << c.in;
}

}  // namespace
}  // namespace vq::server
