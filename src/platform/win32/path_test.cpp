/*
 * Checks that Abs cleans a path that has a drive, puts the working directory's drive before a
 * rooted one, and resolves relative and empty paths against the working directory.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "testsupport/test_util.h"

namespace vq::filepath {
namespace {

TEST(Win32PathTest, AbsResolvesAgainstTheWorkingDirectoryAndItsDrive) {
  auto wd = platform::Getwd();
  ASSERT_OK(wd);
  const std::string drive = wd->substr(0, 2);  // "C:"
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {R"(D:\x\..\y)", R"(D:\y)"},
      {R"(\p\a)", drive + R"(\p\a)"},  // rooted: the working directory's drive
      {"camp/./a", Join(*wd, R"(camp\a)")},
      {"", *wd},
  };
  for (const Case& c : cases) EXPECT_EQ(Abs(c.path).value_or("error"), c.want) << c.path;
}

}  // namespace
}  // namespace vq::filepath
