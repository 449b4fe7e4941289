/*
 * Pins down how BrowserCommands splits a $BROWSER value and where the target lands, with a table
 * of values and a target full of shell characters.
 */
#include "platform/open_url.h"

#include <gtest/gtest.h>

namespace vq::platform {
namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(OpenURLTest, BrowserCommandsFollowTheXdgConvention) {
  // The URL holds colons itself, which must not split anything, since only the browser value is
  // cut.
  const std::string url = "http://app.localhost:3000/cli-auth?port=4242";
  struct Case {
    std::string browser;
    Commands want;
  };
  const Case cases[] = {
      {"firefox", {{"firefox", url}}},
      {"curl -sL", {{"curl", "-sL", url}}},
      {"  curl\t-sL  ", {{"curl", "-sL", url}}},
      {"w3m:lynx", {{"w3m", url}, {"lynx", url}}},
      {"::w3m::", {{"w3m", url}}},
      {"browser --url=%s --new", {{"browser", "--url=" + url, "--new"}}},
      {"echo %s %s", {{"echo", url, url}}},
      {"printf 100%%", {{"printf", "100%", url}}},
      {"'/opt/My Browser/run' -a", {{"/opt/My Browser/run", "-a", url}}},
      {"\"quoted %s\"", {{"quoted " + url}}},
      {"", {}},
      {" : ", {}},
  };
  // "printf 100%%" shows that "%%" is no place for the target: it becomes "100%" and the URL is
  // still appended.
  for (const Case& c : cases) {
    EXPECT_EQ(BrowserCommands(c.browser, url), c.want) << c.browser;
  }
}

TEST(OpenURLTest, TargetWithShellCharactersStaysOneArgument) {
  const std::string target = "/tmp/a b;$(rm -rf x)'\"`";
  EXPECT_EQ(BrowserCommands("open", target), (Commands{{"open", target}}));
  EXPECT_EQ(BrowserCommands("open --x=%s", target), (Commands{{"open", "--x=" + target}}));
}

}  // namespace
}  // namespace vq::platform
