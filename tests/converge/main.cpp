// vq_converge: the randomized convergence run of sync, as a program any contributor can run.
//
//   vq_converge [--seed S] [--ops N] [--clients K] [--budget SECONDS] [--long] [--keep]
//               [--vq PATH] [--server PATH]
//
// Runs seeds S, S+1, ... of N operations on K machines until the budget is spent (at least one
// seed), and prints the figures: seeds, operations, passes, injected faults, kills, divergences
// and lost edits. --long runs seeds for hours (a budget of 8 hours unless given). On a failure it
// prints the seed, looks for the shortest prefix of the operations that still fails, prints its
// log and the command line that replays it, and exits with status 1. The built vq and
// tomekeep-server are found beside this program unless given.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "convergence_run.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::converge {
namespace {

// The least time given to finding a shorter failing run.
constexpr std::chrono::seconds kShrinkTime{300};

struct Flags {
  uint64_t seed = 1;
  int ops = 60;
  int clients = 3;
  std::optional<int> budget;
  bool longRun = false;
  bool keep = false;
  std::string vq;
  std::string server;
};

std::string Beside(std::string_view rel) {
  auto self = platform::ExecutablePath();
  if (!self.ok()) return std::string(rel);
  return filepath::Clean(filepath::Join(filepath::Dir(*self), filepath::FromSlash(rel)));
}

std::optional<Flags> Parse(int argc, char** argv) {
  Flags f;
  f.vq = Beside(VQ_BIN);
  f.server = Beside(TOMEKEEP_SERVER_BIN);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--long") {
      f.longRun = true;
    } else if (arg == "--keep") {
      f.keep = true;
    } else if ((arg == "--seed" || arg == "--ops" || arg == "--clients" || arg == "--budget" ||
                arg == "--vq" || arg == "--server") &&
               (v = value())) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
      const bool number = !v->empty() && *end == '\0';
      if (arg == "--vq")
        f.vq = *v;
      else if (arg == "--server")
        f.server = *v;
      else if (!number)
        return std::nullopt;
      else if (arg == "--seed")
        f.seed = n;
      else if (arg == "--ops")
        f.ops = static_cast<int>(n);
      else if (arg == "--clients")
        f.clients = static_cast<int>(n);
      else
        f.budget = static_cast<int>(n);
    } else {
      return std::nullopt;
    }
  }
  if (f.clients < 2 || f.clients > 4 || f.ops < 1) return std::nullopt;
  return f;
}

std::string WorkDir(uint64_t seed, int ops) {
  return filepath::Join(platform::TempDir(),
                        fmt::format("vq-converge-{}-{}-{}", platform::ProcessId(), seed, ops));
}

Result<RunReport> RunSeed(const Flags& f, uint64_t seed, int ops, bool keep) {
  RunOptions o{seed, ops, f.clients, f.vq, f.server, WorkDir(seed, ops)};
  platform::FileSystem& fs = platform::FileSystem::Default();
  (void)fs.RemoveAll(o.workDir);
  VQ_TRY(fs.MkdirAll(o.workDir, 0700));
  Result<RunReport> report = RunConvergence(o);
  if (keep || (report.ok() && report->failed())) {
    fmt::print("  (its folders are kept in {})\n", o.workDir);
  } else {
    (void)fs.RemoveAll(o.workDir);
  }
  return report;
}

void PrintFailure(uint64_t seed, const RunReport& r) {
  fmt::print("seed {} with {} operations FAILED:\n", seed, r.ops);
  for (const std::string& p : r.problems) fmt::print("  {}\n", p);
  fmt::print("operation log:\n");
  for (const std::string& line : r.log) fmt::print("  {}\n", line);
}

int Main(int argc, char** argv) {
  std::optional<Flags> parsed = Parse(argc, argv);
  if (!parsed) {
    fmt::print(stderr,
               "usage: vq_converge [--seed S] [--ops N] [--clients 2-4] [--budget SECONDS] [--long] [--keep] "
               "[--vq PATH] [--server PATH]\n");
    return 2;
  }
  const Flags& f = *parsed;
  const auto budget = std::chrono::seconds(f.budget.value_or(f.longRun ? 8 * 3600 : 0));
  const auto start = std::chrono::steady_clock::now();
  RunReport total;
  int seeds = 0;
  for (uint64_t seed = f.seed;; ++seed) {
    Result<RunReport> r = RunSeed(f, seed, f.ops, f.keep);
    if (!r.ok()) {
      fmt::print(stderr, "vq_converge: seed {}: {}\n", seed, r.error().message());
      return 2;
    }
    ++seeds;
    fmt::print(
        "seed {}: {} ops, {} passes ({} failed under faults), {} kills, {} injected faults, {} rate-limited, "
        "{} divergences, {} lost edits\n",
        seed, r->ops, r->passes, r->failedPasses, r->kills, r->faults, r->rateLimited, r->divergences,
        r->lostEdits);
    std::fflush(stdout);
    total.ops += r->ops;
    total.passes += r->passes;
    total.failedPasses += r->failedPasses;
    total.kills += r->kills;
    total.faults += r->faults;
    total.rateLimited += r->rateLimited;
    total.divergences += r->divergences;
    total.lostEdits += r->lostEdits;
    if (r->failed()) {
      PrintFailure(seed, *r);
      // The shortest prefix that still fails, by halving the operations while time allows.
      int shortest = r->ops;
      RunReport shortestReport = *r;
      const auto shrinkUntil =
          std::chrono::steady_clock::now() + std::max<std::chrono::seconds>(budget, kShrinkTime);
      for (int ops = shortest / 2; ops >= 1 && std::chrono::steady_clock::now() < shrinkUntil; ops /= 2) {
        Result<RunReport> again = RunSeed(f, seed, ops, false);
        if (!again.ok() || !again->failed()) break;
        shortest = ops;
        shortestReport = *again;
      }
      if (shortest < r->ops) PrintFailure(seed, shortestReport);
      fmt::print("replay: vq_converge --seed {} --ops {} --clients {}\n", seed, shortest, f.clients);
    }
    if (r->failed() && !f.longRun) break;
    if (std::chrono::steady_clock::now() - start >= budget) break;
  }
  fmt::print(
      "converge: {} seeds, {} operations, {} passes ({} failed under faults), {} injected faults, "
      "{} rate-limited, {} kills, {} divergences, {} lost edits\n",
      seeds, total.ops, total.passes, total.failedPasses, total.faults, total.rateLimited, total.kills,
      total.divergences, total.lostEdits);
  return total.divergences > 0 || total.lostEdits > 0 ? 1 : 0;
}

}  // namespace
}  // namespace vq::converge

int main(int argc, char** argv) { return vq::converge::Main(argc, argv); }
