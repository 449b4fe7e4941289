// Helpers of the whole-program benchmarks (foo_bench.cpp): wall-clock timings and the process's
// resident memory as Linux reports it. Header-only; the functions keep no state and are
// thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace vq::testing {

using BenchClock = std::chrono::steady_clock;

inline double Seconds(BenchClock::duration d) { return std::chrono::duration<double>(d).count(); }

// The best of `runs` timings of `f`, in seconds.
inline double Best(int runs, const std::function<void()>& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = BenchClock::now();
    f();
    best = std::min(best, Seconds(BenchClock::now() - start));
  }
  return best;
}

// A line of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak so far); -1 when the
// system does not report it.
inline int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stoll(line.substr(std::strlen(key) + 1));
  }
  return -1;
}

}  // namespace vq::testing
