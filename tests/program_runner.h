// ProgramRunner: runs one of the built programs with a temporary home folder and working
// directory, and returns what it printed and its exit status. For the end-to-end tests
// (header-only). Not thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testsupport/test_util.h"

namespace vq::e2e {

// The programs under test, found from the test program (their paths relative to it are compiled in).
inline const std::string& VqProgram() {
  static const std::string path = testing::BesideTestProgram(VQ_BIN);
  return path;
}
inline const std::string& TomekeepProgram() {
  static const std::string path = testing::BesideTestProgram(TOMEKEEP_BIN);
  return path;
}
inline const std::string& ServerProgram() {
  static const std::string path = testing::BesideTestProgram(TOMEKEEP_SERVER_BIN);
  return path;
}

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class ProgramRunner {
 public:
  ProgramRunner() : home_(tmp_.Mkdir("home")), work_(tmp_.Mkdir("work")) {}

  const std::string& home() const { return home_; }
  const std::string& work() const { return work_; }
  vq::testing::TempDir& tmp() { return tmp_; }
  const vq::testing::TempDir& tmp() const { return tmp_; }

  // Adds "NAME=value" to the environment of every later run, replacing an entry of that name
  // (TOMEKEEP_DEV_API, for example, to point the "dev" environment at a test server).
  void SetEnv(const std::string& name, const std::string& value) {
    std::erase_if(extra_env_, [&](const std::string& e) { return e.starts_with(name + "="); });
    extra_env_.push_back(name + "=" + value);
  }

  // The environment the programs see: ours, with HOME replaced and the development address unset,
  // plus what SetEnv added.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (const std::string& entry : platform::Environ()) {
      if (entry.starts_with("HOME=") || entry.starts_with("TOMEKEEP_DEV_API=")) continue;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      if (std::ranges::any_of(extra_env_, [&](const std::string& e) { return e.starts_with(name); }))
        continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + home_);
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  // What Run starts: `program` with `args` in `dir` (the work folder when empty), for tests that
  // drive the process themselves (Process::Start).
  platform::ProcessSpec Spec(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir = "") const {
    platform::ProcessSpec spec;
    spec.argv = {program};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = Environment();
    spec.dir = dir.empty() ? work_ : dir;
    return spec;
  }

  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = "") {
    return RunIn(work_, program, args, input);
  }

  ProgramRun RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::string& input = "") {
    auto result = platform::RunProcess(Spec(program, args, dir), input, std::chrono::seconds(60));
    EXPECT_OK(result);
    if (!result.ok()) return {};
    return {result->exit_code, result->out, result->err};
  }

 private:
  vq::testing::TempDir tmp_;
  std::string home_;
  std::string work_;
  std::vector<std::string> extra_env_;
};

}  // namespace vq::e2e
