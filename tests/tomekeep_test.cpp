// The tray program takes no command line: whatever it is started with, it does the same.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace vq::e2e {
namespace {

TEST(TomekeepTest, IgnoresItsArguments) {
  ProgramRunner runner;
  ProgramRun bare = runner.Run(TomekeepProgram(), {});
  // The tray is not built yet; the program says so and fails.
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_EQ(bare.err, "Error: tray app: not implemented yet\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"sync", "-x", "--nope"}, {"app", "--no-sync"}}) {
    ProgramRun r = runner.Run(TomekeepProgram(), args);
    EXPECT_EQ(r.exit_code, bare.exit_code) << args[0];
    EXPECT_EQ(r.out, bare.out) << args[0];
    EXPECT_EQ(r.err, bare.err) << args[0];
  }
}

}  // namespace
}  // namespace vq::e2e
