// `vq sync --watch` as a user runs it: the built vq against a real tomekeep-server, an edit
// saved in the folder, and Ctrl+C.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "sync_machines.h"

namespace vq::e2e {
namespace {

using namespace std::chrono_literals;

class SyncWatchTest : public SyncMachinesTest {
 protected:
  // Waits up to `limit` for the service to hold `content` at `path`; returns how long it took.
  std::optional<std::chrono::milliseconds> ServerHolds(const std::string& path, const std::string& content,
                                                       std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const std::string want = platform::Sha256Hex(content);
    while (std::chrono::steady_clock::now() - start < limit) {
      if (ServerHashes()[path] == want) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

TEST_F(SyncWatchTest, PicksUpAnEditWithinSecondsAndStopsCleanlyOnCtrlC) {
  auto a = NewMachine();
  a->Write("npcs/goblin.md", "# Goblin\n");
  auto started = platform::Process::Start(a->runner().Spec(VqProgram(), {"sync", "--watch"}, a->dir()));
  ASSERT_OK(started);
  std::unique_ptr<platform::Process> watch = std::move(started).value();

  // The first pass runs before the engine watches; its summary says the folder went up.
  std::vector<std::string> lines;
  for (;;) {
    auto line = watch->ReadLine();
    ASSERT_OK(line) << "output so far: " << testing::PrintToString(lines);
    lines.push_back(*line);
    if (line->starts_with("Synced:")) break;
  }
  EXPECT_EQ(lines.front(), "Watching for changes... (Ctrl+C to stop)");
  ASSERT_TRUE(ServerHolds("npcs/goblin.md", "# Goblin\n", 5s));

  ProgramRun status = a->Vq({"sync", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with("Keep — running (PID " + std::to_string(watch->pid()) +
                                     ")\n  Root: " + a->dir() + "\n"))
      << status.out;

  // A settle time of one second, then one pass: well within a few seconds.
  a->Write("npcs/goblin.md", "# Goblin\n\nSneaky.\n");
  a->Write("npcs/new/orc.md", "# Orc\n");
  EXPECT_TRUE(ServerHolds("npcs/goblin.md", "# Goblin\n\nSneaky.\n", 5s));
  EXPECT_TRUE(ServerHolds("npcs/new/orc.md", "# Orc\n", 5s));

  ASSERT_OK(platform::Interrupt(watch->pid()));
  auto ended = watch->Communicate({}, 20s);
  ASSERT_OK(ended);
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_NE(ended->out.find("Local changes detected, syncing..."), std::string::npos) << ended->out;
  EXPECT_TRUE(ended->out.ends_with("\nStopping watch...\n")) << ended->out;

  // The local lock and the status record went with the engine; the service's lock is free.
  EXPECT_EQ(a->Vq({"sync", "status"}).out, "No sync processes running.\n");
  auto other = NewMachine();
  EXPECT_EQ(other->Sync().find("Another sync is already running"), std::string::npos);
  EXPECT_EQ(other->Read("npcs/goblin.md"), "# Goblin\n\nSneaky.\n");
}

}  // namespace
}  // namespace vq::e2e
