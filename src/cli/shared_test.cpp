/*
 * Checks the shared helpers against a temporary home and working folder: where the project root is
 * found, which ruleset applies and how environment names map to addresses.
 */
#include "cli/shared.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/home_fixture.h"
#include "version/version.h"

namespace vq::cli {
namespace {

using SharedTest = config::HomeFixture;

TEST_F(SharedTest, CurrentProjectRootWalksUpFromTheWorkingDirectory) {
  // The expected root is the folder that holds Library, two levels above the working directory.
  tmp_.Mkdir("work/camp/Library");
  Chdir(tmp_.Mkdir("work/camp/c1/session-1"));
  auto root = currentProjectRoot();
  ASSERT_OK(root);
  EXPECT_EQ(*root, filepath::Join(work_, "camp"));

  // Outside any project the working directory itself is the root.
  Chdir(tmp_.Mkdir("work/loose"));
  EXPECT_EQ(*currentProjectRoot(), filepath::Join(work_, "loose"));
}

TEST_F(SharedTest, EffectiveRulesetFromStoredCredentials) {
  struct Case {
    std::string file;  // "" for no file
    std::string want;
  };
  // The order matters: a written file stays for the next case, so the one without a file must come
  // first.
  const Case cases[] = {
      {"", "5e-srd"},
      {R"({"apiKey":"k","email":"e"})", "5e-srd"},
      {R"({"apiKey":"k","email":"e","ruleset":""})", "5e-srd"},
      {R"({"apiKey":"k","email":"e","ruleset":"pf2e"})", "pf2e"},
      {"{broken", "5e-srd"},
  };
  for (const Case& c : cases) {
    if (!c.file.empty()) tmp_.Write("home/.vq/config.json", c.file);
    EXPECT_EQ(effectiveRuleset(), c.want) << c.file;
  }
}

TEST_F(SharedTest, ApiUrlForEnvMapsLikeTheCredentials) {
  EXPECT_EQ(apiURLForEnv("dev"), version::APIURLDev);
  EXPECT_EQ(apiURLForEnv("staging"), version::APIURLStaging);
  EXPECT_EQ(apiURLForEnv("Dev"), version::APIURLProduction);
  EXPECT_EQ(apiURLForEnv(""), version::APIURLProduction);
  // Set last, because it replaces the address that the first "dev" check expects.
  platform::SetEnv("TOMEKEEP_DEV_API", "http://127.0.0.1:9");
  EXPECT_EQ(apiURLForEnv("dev"), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace vq::cli
