// FaultInjector: decides, request by request, whether the service pretends to be failing, so
// clients can be tested against an unreliable service. Each request draws from a splitmix64
// generator seeded with a fixed value; a fraction `rate` of draws is a fault, and each fault is
// a 503 answer or a dropped connection with equal chance. The generator is our own, so the same
// seed gives the same sequence of faults on every platform and standard library.
// Thread-safe: Next() takes a mutex, so concurrent requests draw in the order they arrive.
#pragma once

#include <cstdint>
#include <mutex>

namespace vq::server {

struct FaultOptions {
  double rate = 0;  // 0 (never) to 1 (every request)
  uint64_t seed = 0;
};

enum class Fault {
  kNone,
  kUnavailable,  // answer 503 without running the request
  kDrop,         // close the connection before a complete answer
};

// splitmix64: a small generator with a fixed, documented sequence for every seed.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, 1), from the top 53 bits of the next value.
  double NextUnit();

 private:
  uint64_t state_;
};

class FaultInjector {
 public:
  explicit FaultInjector(FaultOptions options) : options_(options), rng_(options.seed) {}

  bool enabled() const { return options_.rate > 0; }
  // The fate of the next request.
  Fault Next();

 private:
  FaultOptions options_;
  std::mutex mu_;
  SplitMix64 rng_;
};

}  // namespace vq::server
