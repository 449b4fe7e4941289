/*
 * Draws faults from a seeded generator under a mutex; a rate of 0 returns before the lock and uses
 * no draw.
 */
#include "server/fault_injector.h"

namespace vq::server {

uint64_t SplitMix64::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SplitMix64::NextUnit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

Fault FaultInjector::Next() {
  if (!enabled()) return Fault::kNone;
  std::lock_guard lock(mu_);
  if (rng_.NextUnit() >= options_.rate) return Fault::kNone;
  // Only a fault takes a second draw, whose lowest bit picks the kind.
  return (rng_.Next() & 1) != 0 ? Fault::kDrop : Fault::kUnavailable;
}

}  // namespace vq::server
