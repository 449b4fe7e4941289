// Helpers of the whole-program benchmarks (foo_bench.cpp): wall-clock and processor timings. Header-only; the
// functions keep no state and are thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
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

// Processor time (user and system) of a process, in seconds, from its /proc/<pid>/stat ("self"
// for this one): its own, or that of its children that have been waited for. On a machine
// shared with other work it measures what wall-clock time cannot. 0 when the system does not
// report it.
inline double CpuSeconds(bool children, const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // the program's name may hold spaces
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime, stime, cutime, cstime are fields 14 to 17.
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i == (children ? 16 : 14) || i == (children ? 17 : 15)) ticks += std::stod(field);
  }
  return ticks / 100.0;  // USER_HZ, which the kernel fixes at 100 for /proc
}

}  // namespace vq::testing
