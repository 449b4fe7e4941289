// Figures for the background engine against a tomekeep-server in this process:
//   - watch latency: from an edit saved in a watched folder to the end of the pass that pushed
//     it (by then the service holds the new version), median and 95th percentile over 100 edits,
//     the one-second settle time included (target: median under 1.5 s);
//   - an idle engine on a 20,000-file project: the CPU time it takes per minute and the resident
//     memory of the process, over an hour of simulated time in which a hand-driven clock makes
//     the minute's server checks (target: both flat).
// Prints figures; asserts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "sync/engine.h"
#include "testsupport/server_fixture.h"
#include "testsupport/test_util.h"

namespace {

using namespace vq;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

void Must(const Error& err, const char* what) {
  if (!err.ok()) {
    fmt::print(stderr, "{}: {}\n", what, err.message());
    std::exit(1);
  }
}

int64_t ResidentKb() { return platform::ResidentBytes() / 1024; }

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

sync::Client NewMachine(const vq::testing::TestServer& server) {
  return sync::NewClient(httpx::NewClient(server.base_url(), server.api_key()));
}

// Counts the engine's successful passes, so that a waiter knows when one has ended.
class PassCounter {
 public:
  void Attach(sync::SyncEngine& engine) {
    engine.OnStatusChange([this](const sync::SyncStatus& s) {
      std::lock_guard<std::mutex> lock(mu_);
      if (s.LastSyncAt != last_ && s.LastError.empty()) {
        last_ = s.LastSyncAt;
        pushed_ = s.FilesPushed;
        ++passes_;
        cv_.notify_all();
      }
    });
  }
  int passes() {
    std::lock_guard<std::mutex> lock(mu_);
    return passes_;
  }
  // Waits for a pass after the `seen`-th that pushed something.
  void WaitForPush(int seen) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return passes_ > seen && pushed_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<TimePoint> last_;
  int pushed_ = 0;
  int passes_ = 0;
};

void WatchLatency() {
  auto server = vq::testing::TestServer::Start();
  Must(server.error(), "server");
  vq::testing::TempDir project;
  project.Write("npcs/goblin.md", "# Goblin\n");
  std::ostringstream out;
  sync::EngineOptions options;
  options.out = &out;
  sync::SyncEngine engine(project.path(), "Latency", NewMachine(**server), false, std::move(options));
  PassCounter counter;
  counter.Attach(engine);
  Must(engine.Start(), "start");

  std::vector<double> seconds;
  for (int i = 0; i < 100; ++i) {
    // Let the pass that the previous edit's own writes may bring pass by first.
    std::this_thread::sleep_for(1500ms);
    const int seen = counter.passes();
    const auto saved = Steady::now();
    project.Write("npcs/goblin.md", fmt::format("# Goblin\n\nEdit {}.\n", i));
    counter.WaitForPush(seen);
    seconds.push_back(std::chrono::duration<double>(Steady::now() - saved).count());
  }
  engine.Stop();
  std::sort(seconds.begin(), seconds.end());
  fmt::print(
      "watch latency over {} edits: median {:.3f} s, 95th percentile {:.3f} s (target: median < 1.5 s)\n",
      seconds.size(), seconds[seconds.size() / 2], seconds[seconds.size() * 95 / 100]);
}

void MakeProject(const std::string& root, int files) {
  auto& fs = platform::FileSystem::Default();
  for (int i = 0; i < files; ++i) {
    const std::string dir = filepath::Join(root, fmt::format("Library/shelf-{:03}", i / 100));
    if (i % 100 == 0) Must(fs.MkdirAll(dir, 0755), "mkdir");
    Must(fs.WriteFile(filepath::Join(dir, fmt::format("npc-{:06}.md", i)),
                      fmt::format("# NPC {}\n\nA face in the crowd.\n", i), 0644),
         "write");
  }
}

void IdleEngine() {
  constexpr int kFiles = 20000;
  auto server = vq::testing::TestServer::Start();
  Must(server.error(), "server");
  vq::testing::TempDir project;
  MakeProject(project.path(), kFiles);

  sync::ManualClock clock;
  std::ostringstream out;
  sync::EngineOptions options;
  options.clock = &clock;
  options.out = &out;
  sync::SyncEngine engine(project.path(), "Idle", NewMachine(**server), false, std::move(options));
  const auto started = Steady::now();
  Must(engine.Start(), "start");
  fmt::print("idle engine, {} files: first pass (pushing everything) took {:.1f} s; pushed {}\n", kFiles,
             std::chrono::duration<double>(Steady::now() - started).count(), engine.Status().FilesPushed);

  const int64_t rssStart = ResidentKb();
  double cpu = CpuSeconds();
  for (int minute = 1; minute <= 60; ++minute) {
    clock.Advance(sync::checkInterval);
    engine.WaitIdle();
    if (minute % 15 == 0) {
      const double now = CpuSeconds();
      fmt::print("  after {:2} simulated minutes: {:.2f} ms CPU a minute, resident {} KiB\n", minute,
                 (now - cpu) * 1000 / 15, ResidentKb());
      cpu = now;
    }
  }
  fmt::print("  resident memory: {} KiB when idling began, {} KiB after an hour\n", rssStart, ResidentKb());
  engine.Stop();
}

}  // namespace

int main() {
  IdleEngine();
  WatchLatency();
  return 0;
}
