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
  // The content hash the service holds at `path`, or "" (the project may not exist yet).
  std::string ServerHash(const std::string& path) {
    testing::ApiAnswer a = Probe();
    if (a.status != 200 || !a.body.contains("serverFiles")) return "";
    for (const Json& e : a.body["serverFiles"]) {
      if (e.value("path", "") == path) return e.value("contentHash", "");
    }
    return "";
  }

  // Waits up to `limit` for the service to hold `content` at `path`; returns how long it took.
  std::optional<std::chrono::milliseconds> ServerHolds(const std::string& path, const std::string& content,
                                                       std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const std::string want = platform::Sha256Hex(content);
    while (std::chrono::steady_clock::now() - start < limit) {
      if (ServerHash(path) == want) {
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

  // The first pass sends the folder up before the engine watches it.
  if (!ServerHolds("npcs/goblin.md", "# Goblin\n", 10s)) {
    (void)watch->Kill();
    auto ended = watch->Communicate();
    FAIL() << "the first pass did not arrive\nout: " << (ended.ok() ? ended->out : "")
           << "\nerr: " << (ended.ok() ? ended->err : "");
  }

  // The engine reports itself running once its watches are in place, a moment after the first
  // pass; a loaded machine stretches that moment.
  const std::string running =
      "Keep — running (PID " + std::to_string(watch->pid()) + ")\n  Root: " + a->dir() + "\n";
  ProgramRun status = a->Vq({"sync", "status"});
  for (auto start = std::chrono::steady_clock::now();
       !status.out.starts_with(running) && std::chrono::steady_clock::now() - start < 30s;) {
    std::this_thread::sleep_for(100ms);
    status = a->Vq({"sync", "status"});
  }
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with(running)) << status.out;

  // A settle time of one second, then one pass: a few seconds on an idle machine (the engine's
  // benchmark measures it); the limit here only bounds a loaded one.
  a->Write("npcs/goblin.md", "# Goblin\n\nSneaky.\n");
  a->Write("npcs/new/orc.md", "# Orc\n");
  EXPECT_TRUE(ServerHolds("npcs/goblin.md", "# Goblin\n\nSneaky.\n", 30s));
  EXPECT_TRUE(ServerHolds("npcs/new/orc.md", "# Orc\n", 30s));

  ASSERT_OK(platform::Interrupt(watch->pid()));
  auto ended = watch->Communicate({}, 20s);
  ASSERT_OK(ended);
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_TRUE(ended->out.starts_with("Watching for changes... (Ctrl+C to stop)\n")) << ended->out;
  EXPECT_NE(ended->out.find("Local changes detected, syncing..."), std::string::npos) << ended->out;
  EXPECT_TRUE(ended->out.ends_with("\nStopping watch...\n")) << ended->out;

  // The local lock and the status record went with the engine; the service's lock is free.
  EXPECT_EQ(a->Vq({"sync", "status"}).out, "No sync processes running.\n");
  auto other = NewMachine();
  other->Mkdir(".");
  EXPECT_EQ(other->Sync().find("Another sync is already running"), std::string::npos);
  EXPECT_EQ(other->Read("npcs/goblin.md"), "# Goblin\n\nSneaky.\n");
}

}  // namespace
}  // namespace vq::e2e
