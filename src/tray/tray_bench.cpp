// Figures of the tray's start-up with 20 registered projects of 1,000 files each against a
// local tomekeep-server: the time until every status line reads "Synced", and the resident
// memory of the tray's process after ten minutes idle (simulated on the tray's clock, with the
// server checks, refreshes and status ticks they bring). Target: under 60 MB in all.
//
// The benchmark runs the service in its own process and seeds the projects (each synced once,
// so the start is the usual one of a machine that has synced before), then starts itself again
// as the tray's process (`bench_tray --tray`), so that the figures are the tray's alone.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "config/registry.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process.h"
#include "sync/client.h"
#include "sync/run.h"
#include "testsupport/bench_timing.h"
#include "testsupport/server_fixture.h"
#include "tray/memory_tray.h"
#include "tray/tray.h"

namespace vq::tray {
namespace {

using namespace std::chrono_literals;
constexpr int kProjects = 20;
constexpr int kFilesPerProject = 1000;

int Lines(const std::string& text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The tray's process: HOME and TOMEKEEP_DEV_API say where the projects and the service are.
int RunTray() {
  Result<config::Config> cfg = config::Load();
  MustSucceed(cfg.error(), "credentials");
  MemoryTray icon;
  sync::ManualClock clock;
  std::ostringstream out, err;
  Options options;
  options.icon = &icon;
  options.clock = &clock;
  options.taskbar = Taskbar::kDark;
  options.out = &out;
  options.err = &err;
  Config trayCfg;
  trayCfg.APIKey = cfg->APIKey;
  trayCfg.APIURL = config::APIURLForEnv(cfg->Env);
  trayCfg.Env = cfg->Env;

  const auto start = testing::BenchClock::now();
  Tray tray(trayCfg, std::move(options));
  std::thread loop([&] { MustSucceed(tray.Run(), "tray"); });
  // Every status line says "Synced" once every engine's first pass is done.
  while (Lines(icon.Render(), "  Synced ") < kProjects) std::this_thread::sleep_for(5ms);
  const double startup = testing::Seconds(testing::BenchClock::now() - start);
  tray.WaitIdle();
  const int64_t afterStart = platform::ResidentBytes();

  const auto idleStart = testing::BenchClock::now();
  for (int i = 0; i < 20; ++i) {
    clock.Advance(30s);
    tray.WaitIdle();
  }
  const double idleSeconds = testing::Seconds(testing::BenchClock::now() - idleStart);
  const int64_t idle = platform::ResidentBytes();
  const bool allSynced = Lines(icon.Render(), "  Synced 10m ago") == kProjects;
  fmt::print("tray start-up, {} projects of {} files: {:.2f} s until every status line reads Synced\n",
             kProjects, kFilesPerProject, startup);
  fmt::print(
      "resident memory: {:.1f} MB after the start, {:.1f} MB after ten minutes idle (target: under 60 MB); "
      "status lines after ten minutes: {}\n",
      afterStart / 1048576.0, idle / 1048576.0, allSynced ? "all \"Synced 10m ago\"" : icon.Render());
  fmt::print(
      "ten idle minutes (10 server checks per project, 10 refreshes against the service) took {:.1f} s\n",
      idleSeconds);
  if (!err.str().empty()) fmt::print("tray errors:\n{}", err.str());
  const auto quitStart = testing::BenchClock::now();
  icon.Quit();
  loop.join();
  fmt::print("quit, stopping {} engines: {:.2f} s\n", kProjects,
             testing::Seconds(testing::BenchClock::now() - quitStart));
  return allSynced ? 0 : 1;
}

int RunBench() {
  testing::TempDir tmp;
  auto started = testing::TestServer::Start();
  MustSucceed(started.error(), "server");
  std::unique_ptr<testing::TestServer> server = std::move(started).value();

  // Each project synced once from this machine's folders, registered in the tray's home.
  const std::string home = tmp.Mkdir("home");
  tmp.Write("home/.vq/config.json",
            fmt::format(R"({{"apiKey": "{}", "email": "gm@example.com", "env": "dev"}})", server->api_key()));
  std::vector<std::string> env;
  for (const std::string& entry : platform::Environ()) {
    if (!entry.starts_with("HOME=") && !entry.starts_with("TOMEKEEP_DEV_API=")) env.push_back(entry);
  }
  env.push_back("HOME=" + home);
  env.push_back("TOMEKEEP_DEV_API=" + server->base_url());
  env.push_back("XDG_RUNTIME_DIR=" + tmp.Mkdir("runtime"));
  platform::SetEnv(platform::kHomeVariable, home);

  const auto seedStart = testing::BenchClock::now();
  for (int p = 0; p < kProjects; ++p) {
    const std::string name = fmt::format("Campaign{:02}", p);
    for (int f = 0; f < kFilesPerProject; ++f) {
      tmp.Write(fmt::format("projects/{}/Library/shelf{:02}/npc{:04}.md", name, f % 20, f),
                fmt::format("# NPC {}\n\nA person of {} with a story of their own.\n", f, name));
    }
    const std::string root = tmp.Path("projects/" + name);
    sync::Client client = sync::NewClient(httpx::NewClient(server->base_url(), server->api_key()));
    std::ostringstream ignored;
    MustSucceed(sync::Run(root, name, client, false, nullptr, ignored).error(), "seed " + name);
    MustSucceed(config::RegisterProject(name, root), "register " + name);
  }
  fmt::print("seeded {} projects of {} files in {:.1f} s\n", kProjects, kFilesPerProject,
             testing::Seconds(testing::BenchClock::now() - seedStart));

  std::fflush(stdout);  // before the tray's process writes to the same output
  Result<std::string> self = platform::ExecutablePath();
  MustSucceed(self.error(), "own path");
  platform::ProcessSpec spec;
  spec.argv = {*self, "--tray"};
  spec.env = env;
  spec.stdin_mode = platform::Stdio::kNull;
  spec.stdout_mode = platform::Stdio::kInherit;
  spec.stderr_mode = platform::Stdio::kInherit;
  Result<platform::ProcessResult> tray = platform::RunProcess(spec, {}, std::chrono::minutes(10));
  MustSucceed(tray.error(), "tray process");
  return tray->exit_code;
}

}  // namespace
}  // namespace vq::tray

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--tray") return vq::tray::RunTray();
  return vq::tray::RunBench();
}
