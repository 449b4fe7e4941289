#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vq {

namespace {

// Below this many files, starting a thread costs more than it saves.
constexpr std::size_t kMinPerThread = 16;
constexpr unsigned kMaxThreads = 8;

}  // namespace

unsigned workerThreads(std::size_t n) {
  unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  return static_cast<unsigned>(std::clamp<std::size_t>(n / kMinPerThread, 1, cores));
}

void ParallelFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& f) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) f(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to give: the ones running share the work
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

}  // namespace vq
