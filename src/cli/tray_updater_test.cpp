/*
 * Runs the updater against a local scripted server and checks that a newer version is found,
 * reported once and downloaded.
 */
#include "cli/tray_updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/crypto.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"

namespace vq::cli {
namespace {

TEST(TrayUpdaterTest, TellsTheTrayWhatTheCheckerFindsAndDownloads) {
  testing::ScriptedServer server;
  const std::string program = "new vq";
  // The replies are meant to be used in this order: the manifest, whose sha256 is that of program,
  // then the binary itself.
  server.Push({200, R"({"version": "v2.0.0", "binaries": {"linux-amd64": {"url": ")" + server.URL() +
                        R"(/vq", "sha256": ")" + platform::Sha256Hex(program) + R"("}}})"});
  server.Push({200, program, {}, "application/octet-stream"});
  testing::TempDir tmp;
  const std::string exe = tmp.Write("vq", "old vq");

  update::CheckerOptions o;
  o.manifest_url = server.URL() + "/downloads/latest/latest.json";
  o.running_version = "v1.0.0";
  o.os_arch = "linux-amd64";
  o.cli_name = "vq";
  o.tray_name = "tomekeep";
  o.executable = [exe]() -> Result<std::string> { return exe; };
  TrayUpdater updater(std::move(o));
  EXPECT_FALSE(updater.Available());
  EXPECT_FALSE(updater.Downloaded());

  // Atomic because the callback may run on another thread.
  std::atomic<int> found{0};
  updater.Start([&] { ++found; });
  // Polls for at most 200 times 25 ms, five seconds, and stops early once the download is there.
  for (int i = 0; i < 200 && !updater.Downloaded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(found.load(), 1);
  EXPECT_EQ(updater.Available(), std::optional<std::string>("v2.0.0"));
  EXPECT_TRUE(updater.Downloaded());
}

}  // namespace
}  // namespace vq::cli
