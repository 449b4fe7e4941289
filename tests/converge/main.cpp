// vq_converge: the randomized convergence run of sync, as a program any contributor can run.
//
//   vq_converge [--seed S] [--ops N] [--clients K] [--budget SECONDS] [--seeds N] [--long]
//               [--regressions FILE] [--keep] [--vq PATH] [--server PATH]
//
// First replays every seed of the regressions file (lines "<seed> <ops> <clients>  # the fault
// it found"), then runs seeds S, S+1, ... of N operations on K machines until the budget is
// spent or N seeds have run (at least one seed in all); the replays count against the budget.
// A seed after the replays stops its operations when the budget runs out and then settles and
// checks as any seed does, so a short budget bounds the run.
// It prints the figures of every seed and of the whole: seeds, operations, passes, injected
// faults, kills, watch stretches, divergences and lost edits. --long goes on past a failing
// seed and runs for hours (a budget of 8 hours unless given). On a failure it prints the seed,
// looks for the shortest prefix of the operations that still fails, prints its log and the
// command line that replays it, and exits with status 1. The built vq and tomekeep-server are
// found beside this program unless given.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "convergence_run.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::converge {
namespace {

// The least time given to finding a shorter failing run.
constexpr std::chrono::seconds kShrinkTime{300};
// How often a shorter run is tried before it counts as passing: with watchers, kills and faults
// a run's timing differs from one replay to the next, and a fault it found may show only in some.
constexpr int kShrinkAttempts = 3;

// One run to make: a seed, its operations and machines.
struct Job {
  uint64_t seed = 1;
  int ops = 60;
  int clients = 3;
};

struct Flags {
  Job first;  // of the seeds counted up from --seed
  std::optional<int> budget;
  std::optional<int> seeds;
  bool longRun = false;
  bool keep = false;
  std::string regressions;
  std::string vq;
  std::string server;
};

std::string Beside(std::string_view rel) {
  auto self = platform::ExecutablePath();
  if (!self.ok()) return std::string(rel);
  return filepath::Clean(filepath::Join(filepath::Dir(*self), filepath::FromSlash(rel)));
}

bool ValidJob(const Job& j) { return j.clients >= 2 && j.clients <= 4 && j.ops >= 1; }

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
    } else if ((arg == "--vq" || arg == "--server" || arg == "--regressions") && (v = value())) {
      (arg == "--vq" ? f.vq : arg == "--server" ? f.server : f.regressions) = *v;
    } else if ((arg == "--seed" || arg == "--ops" || arg == "--clients" || arg == "--budget" ||
                arg == "--seeds") &&
               (v = value())) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0') return std::nullopt;
      if (arg == "--seed")
        f.first.seed = n;
      else if (arg == "--ops")
        f.first.ops = static_cast<int>(n);
      else if (arg == "--clients")
        f.first.clients = static_cast<int>(n);
      else if (arg == "--budget")
        f.budget = static_cast<int>(n);
      else
        f.seeds = static_cast<int>(n);
    } else {
      return std::nullopt;
    }
  }
  if (!ValidJob(f.first)) return std::nullopt;
  return f;
}

// The regression seeds: one "<seed> <ops> <clients>" a line; "#" begins a comment.
Result<std::vector<Job>> ReadRegressions(const std::string& path) {
  VQ_ASSIGN_OR_RETURN(std::string text, platform::FileSystem::Default().ReadFile(path));
  std::vector<Job> jobs;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    Job j;
    std::string rest;
    if (!(fields >> j.seed)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    } else if (fields >> j.ops >> j.clients && !(fields >> rest) && ValidJob(j)) {
      jobs.push_back(j);
      continue;
    }
    return Errorf("{}:{}: want \"<seed> <ops> <clients>\"", path, number);
  }
  return jobs;
}

std::string WorkDir(const Job& j) {
  return filepath::Join(platform::TempDir(),
                        fmt::format("vq-converge-{}-{}-{}", platform::ProcessId(), j.seed, j.ops));
}

Result<RunReport> RunSeed(const Flags& f, const Job& j, bool keep,
                          std::optional<std::chrono::steady_clock::time_point> opsUntil = std::nullopt) {
  RunOptions o{j.seed, j.ops, j.clients, f.vq, f.server, WorkDir(j), opsUntil};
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

// Prints the failure, then looks for the shortest prefix that still fails, by halving the
// operations while time allows (a prefix is tried up to kShrinkAttempts times), and prints it
// and the command line that replays it.
void Shrink(const Flags& f, const Job& j, const RunReport& r, std::chrono::seconds budget) {
  PrintFailure(j.seed, r);
  Job shortest = j;
  shortest.ops = r.ops;
  RunReport shortestReport = r;
  const auto until = std::chrono::steady_clock::now() + std::max<std::chrono::seconds>(budget, kShrinkTime);
  auto timeLeft = [&] { return std::chrono::steady_clock::now() < until; };
  for (Job next = shortest; (next.ops /= 2) >= 1 && timeLeft();) {
    std::optional<RunReport> failed;
    for (int attempt = 0; attempt < kShrinkAttempts && !failed && timeLeft(); ++attempt) {
      Result<RunReport> again = RunSeed(f, next, false);
      if (!again.ok()) break;
      if (again->failed()) failed = std::move(*again);
    }
    if (!failed) break;
    shortest = next;
    shortestReport = std::move(*failed);
  }
  if (shortest.ops < r.ops) PrintFailure(j.seed, shortestReport);
  fmt::print("replay: vq_converge --seed {} --ops {} --clients {}\n", j.seed, shortest.ops, j.clients);
}

void Add(RunReport& total, const RunReport& r) {
  total.ops += r.ops;
  total.passes += r.passes;
  total.failedPasses += r.failedPasses;
  total.kills += r.kills;
  total.watchStretches += r.watchStretches;
  total.watchInterrupts += r.watchInterrupts;
  total.watchKills += r.watchKills;
  total.faults += r.faults;
  total.rateLimited += r.rateLimited;
  total.divergences += r.divergences;
  total.lostEdits += r.lostEdits;
}

int Main(int argc, char** argv) {
  std::optional<Flags> parsed = Parse(argc, argv);
  if (!parsed) {
    fmt::print(
        stderr,
        "usage: vq_converge [--seed S] [--ops N] [--clients 2-4] [--budget SECONDS] [--seeds N] [--long] "
        "[--regressions FILE] [--keep] [--vq PATH] [--server PATH]\n");
    return 2;
  }
  const Flags& f = *parsed;
  std::vector<Job> replays;
  if (!f.regressions.empty()) {
    Result<std::vector<Job>> read = ReadRegressions(f.regressions);
    if (!read.ok()) {
      fmt::print(stderr, "vq_converge: {}\n", read.error().message());
      return 2;
    }
    replays = std::move(*read);
  }
  const auto budget = std::chrono::seconds(f.budget.value_or(f.longRun ? 8 * 3600 : 0));
  const auto start = std::chrono::steady_clock::now();
  RunReport total;
  int seeds = 0;
  std::vector<std::string> failing;
  for (std::size_t next = 0;; ++next) {
    Job j = f.first;
    if (next < replays.size()) {
      j = replays[next];
    } else {
      j.seed += next - replays.size();
    }
    const bool replay = next < replays.size();
    std::optional<std::chrono::steady_clock::time_point> opsUntil;
    if (!replay && (f.budget || f.longRun)) opsUntil = start + budget;
    const auto seedStart = std::chrono::steady_clock::now();
    Result<RunReport> r = RunSeed(f, j, f.keep, opsUntil);
    if (!r.ok()) {
      fmt::print(stderr, "vq_converge: seed {}: {}\n", j.seed, r.error().message());
      return 2;
    }
    ++seeds;
    fmt::print(
        "seed {}{}: {} s, {} ops, {} passes ({} failed under faults), {} kills, {} injected faults, {} "
        "rate-limited, "
        "{} watch stretches ({} stopped with Ctrl-C, {} killed), {} divergences, {} lost edits\n",
        j.seed, replay ? " (regression)" : "",
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - seedStart).count(),
        r->ops, r->passes, r->failedPasses, r->kills,
        r->faults, r->rateLimited, r->watchStretches, r->watchInterrupts, r->watchKills, r->divergences,
        r->lostEdits);
    std::fflush(stdout);
    Add(total, *r);
    if (r->failed()) {
      failing.push_back(fmt::format("--seed {} --ops {} --clients {}", j.seed, j.ops, j.clients));
      Shrink(f, j, *r, budget);
      if (!f.longRun) break;
    }
    // The replays all run; the seeds after them while the budget and the count allow.
    if (next + 1 < replays.size()) continue;
    const bool counted = f.seeds && seeds - static_cast<int>(replays.size()) >= *f.seeds;
    const bool timed = (f.budget || !f.seeds) && std::chrono::steady_clock::now() - start >= budget;
    if (counted || timed) break;
  }
  fmt::print(
      "converge: {} seeds, {} operations, {} passes ({} failed under faults), {} injected faults, "
      "{} rate-limited, {} kills, {} watch stretches ({} stopped with Ctrl-C, {} killed), {} divergences, "
      "{} lost edits\n",
      seeds, total.ops, total.passes, total.failedPasses, total.faults, total.rateLimited, total.kills,
      total.watchStretches, total.watchInterrupts, total.watchKills, total.divergences, total.lostEdits);
  for (const std::string& failed : failing) fmt::print("failed: vq_converge {}\n", failed);
  return failing.empty() ? 0 : 1;
}

}  // namespace
}  // namespace vq::converge

int main(int argc, char** argv) { return vq::converge::Main(argc, argv); }
