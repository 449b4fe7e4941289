// The Windows vq.exe, run under Wine, against the Linux vq on the same command lines: standard
// output, standard error and exit status must be the same bytes. VQ_WINDOWS_VQ names the vq.exe
// of a mingw-w64 build (scripts/test sets it in its Windows stage); without it, or without Wine,
// there is nothing to compare.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/fs.h"
#include "program_runner.h"

namespace vq::e2e {
namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

class WineParityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = platform::GetEnv("VQ_WINDOWS_VQ").value_or("");
    if (exe_.empty()) GTEST_SKIP() << "VQ_WINDOWS_VQ does not name a vq.exe";
    auto& fs = platform::FileSystem::Default();
    ASSERT_TRUE(platform::Exists(fs, exe_)) << exe_;
    if (!platform::Exists(fs, kWine)) GTEST_SKIP() << "Wine is not installed";
    // Wine's server outlives the program and would hold its pipes open: it is started first,
    // detached from them, and stays a minute after the last program.
    platform::ProcessSpec server;
    server.argv = {"/usr/lib/wine/wineserver", "-p60"};
    server.env = WineEnvironment();
    server.stdin_mode = server.stdout_mode = server.stderr_mode = platform::Stdio::kNull;
    (void)platform::RunProcess(server);  // refuses when one is running already, which serves too
  }

  std::vector<std::string> WineEnvironment() const {
    std::vector<std::string> env = runner_.Environment();
    env.push_back("WINEDEBUG=-all");
    if (!platform::GetEnv("WINEPREFIX")) env.push_back("WINEPREFIX=/var/cache/vq-wineprefix");
    return env;
  }

  ProgramRun RunWindows(const std::vector<std::string>& args) {
    platform::ProcessSpec spec;
    spec.argv = {kWine, exe_};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = WineEnvironment();
    spec.dir = runner_.work();
    auto result = platform::RunProcess(spec, "", std::chrono::seconds(60));
    EXPECT_OK(result);
    if (!result.ok()) return {};
    return {result->exit_code, result->out, result->err};
  }

  std::string exe_;
  ProgramRunner runner_;
};

TEST_F(WineParityTest, CommandTreeAnswersAlike) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--version"},
      {"-v"},
      {"help"},
      {"help", "mv"},
      {"--help"},
      {"schema"},
      {"sync", "--help"},
      {"nope"},
      {"\xC3\xA9p\xC3\xA9"
       "e",
       "--\xC3\xA9"},  // arguments arrive as UTF-8 from the wide command line
      {"status"},
      {"clone"},
      {"use", "x"},
      {"mv", "a"},
      {"sync", "--bogus"},
      {"show", "-v", "x", "a.md"},
      {"add-session", "--number", "many"},
      {"completion", "bash"},
      {"skill", "list"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    ProgramRun linux = runner_.Run(VqProgram(), args);
    ProgramRun windows = RunWindows(args);
    EXPECT_FALSE(linux.out.empty() && linux.err.empty()) << "vq" << line << " printed nothing";
    EXPECT_EQ(windows.exit_code, linux.exit_code) << "vq" << line;
    EXPECT_EQ(windows.out, linux.out) << "vq" << line;
    EXPECT_EQ(windows.err, linux.err) << "vq" << line;
  }
}

}  // namespace
}  // namespace vq::e2e
