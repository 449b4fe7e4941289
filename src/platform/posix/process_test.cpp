/*
 * Runs real shell commands to check how processes are started, fed, read, timed out and killed.
 * Most cases go through RunProcess; those that call Process::Start depend on the order of calls on
 * one object, such as ReadLine or Kill before Communicate. The detached case has no object to wait
 * on and watches for a file instead.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fs.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

ProcessSpec Shell(const std::string& script) {
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  return spec;
}

TEST(ProcessTest, CollectsOutputErrorAndExitStatus) {
  struct Case {
    std::string script;
    int code;
    std::string out;
    std::string err;
  };
  // In the last row the shell kills itself, and -1 stands for an end by signal.
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"printf 'no newline'", 0, "no newline", ""},
      {"exit 0", 0, "", ""},
      {"kill -9 $$", -1, "", ""},
  };
  for (const Case& c : cases) {
    auto result = RunProcess(Shell(c.script));
    ASSERT_OK(result);
    EXPECT_EQ(result->exit_code, c.code) << c.script;
    EXPECT_EQ(result->out, c.out) << c.script;
    EXPECT_EQ(result->err, c.err) << c.script;
  }
}

TEST(ProcessTest, LargeInputAndOutputDoNotDeadlock) {
  std::string input;
  // This makes about 2.3 MB, far more than a pipe normally holds, so cat would stall unless its
  // output is read while input is still being written.
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + "\n";
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "cat; cat /dev/null >&2"};  // "sh" is found in PATH
  auto result = RunProcess(spec, input);
  ASSERT_OK(result);
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->out.size(), input.size());
  // Comparing through a bool keeps a failure from printing megabytes of text.
  EXPECT_TRUE(result->out == input);
}

TEST(ProcessTest, EnvironmentAndWorkingFolderAreThoseGiven) {
  testing::TempDir tmp;
  ProcessSpec spec = Shell("echo \"$ONLY|$HOME|$(pwd)\"");
  spec.env = std::vector<std::string>{"ONLY=yes"};
  spec.dir = tmp.path();
  auto result = RunProcess(spec);
  ASSERT_OK(result);
  // The empty middle field shows that the given environment replaces ours: HOME is not passed on.
  EXPECT_EQ(result->out, "yes||" + tmp.path() + "\n");

  // Without an environment the child inherits ours.
  auto inherited = RunProcess(Shell("echo \"$PATH\""));
  ASSERT_OK(inherited);
  EXPECT_NE(inherited->out, "\n");
}

TEST(ProcessTest, StartFailuresAreErrors) {
  ProcessSpec missing;
  missing.argv = {"/no/such/program"};
  auto r1 = Process::Start(missing);
  ASSERT_FALSE(r1.ok());
  // The errno of the failed execve crosses the status pipe and still matches its kind here.
  EXPECT_TRUE(r1.error().Is(ErrNotExist())) << r1.error().message();

  ProcessSpec not_in_path;
  not_in_path.argv = {"vq-surely-not-a-program"};
  EXPECT_FALSE(Process::Start(not_in_path).ok());

  ProcessSpec bad_dir = Shell("true");
  // The shell itself exists, so it is the chdir in the child that fails.
  bad_dir.dir = "/no/such/folder";
  EXPECT_FALSE(Process::Start(bad_dir).ok());

  EXPECT_FALSE(Process::Start(ProcessSpec{}).ok());
}

TEST(ProcessTest, TimeoutKillsTheChild) {
  auto result = RunProcess(Shell("sleep 30"), {}, std::chrono::milliseconds(200));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("timed out"), std::string::npos);
}

TEST(ProcessTest, KillEndsARunningChild) {
  auto process = Process::Start(Shell("sleep 30"));
  ASSERT_OK(process);
  EXPECT_GT((*process)->pid(), 0);
  ASSERT_OK((*process)->Kill());
  // Kill leaves the child unreaped, so its status can still be collected here; after that, a
  // further Kill is refused.
  auto result = (*process)->Communicate();
  ASSERT_OK(result);
  EXPECT_EQ(result->exit_code, -1);
  EXPECT_FALSE((*process)->Kill().ok());
}

TEST(ProcessTest, ReadLineThenCommunicateSeesTheRest) {
  auto process = Process::Start(Shell("echo first; echo second; echo third"));
  ASSERT_OK(process);
  // The read behind this may already take in all three lines, so Communicate must begin with what
  // was buffered.
  auto line = (*process)->ReadLine();
  ASSERT_OK(line);
  EXPECT_EQ(*line, "first");
  auto result = (*process)->Communicate();
  ASSERT_OK(result);
  EXPECT_EQ(result->out, "second\nthird\n");
}

TEST(ProcessTest, StdioCanBeDiscarded) {
  // Reading from /dev/null gives end of file at once, which leaves x empty and prints "[]".
  ProcessSpec spec = Shell("echo gone; echo also gone >&2; read x; echo \"[$x]\" >&2");
  spec.stdout_mode = Stdio::kNull;
  spec.stdin_mode = Stdio::kNull;
  auto result = RunProcess(spec);
  ASSERT_OK(result);
  EXPECT_EQ(result->out, "");
  EXPECT_EQ(result->err, "also gone\n[]\n");
}

TEST(ProcessTest, StartDetachedRunsWithoutBeingWaitedFor) {
  testing::TempDir tmp;
  const std::string marker = tmp.Path("marker");
  // The rename makes the marker appear with its content complete, so the polling loop cannot catch
  // it half written.
  ProcessSpec spec = Shell("echo started > marker.tmp && mv marker.tmp marker");
  spec.dir = tmp.path();
  ASSERT_OK(StartDetached(spec));
  auto& fs = FileSystem::Default();
  // Waits up to 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !Exists(fs, marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tmp.Read("marker"), "started\n");

  ProcessSpec missing;
  missing.argv = {"/no/such/program"};
  // The failed exec happens in the grandchild, yet the caller still gets the error.
  EXPECT_FALSE(StartDetached(missing).ok());
}

}  // namespace
}  // namespace vq::platform
