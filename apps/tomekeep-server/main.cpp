// tomekeep-server: runs the sync service or manages its accounts (see server/command.h).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "server/command.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  // Every diff builds and frees documents of several megabytes; keep that memory for reuse.
  vq::platform::KeepFreedMemory(256u << 20);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vq::server::RunCommand(args, stdout, stderr, g_stop);
}
