// tomekeep-server: runs the sync service or manages its accounts (see server/command.h).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "server/command.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vq::server::RunCommand(args, stdout, stderr, g_stop);
}
