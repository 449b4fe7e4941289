/*
 * Keeps one counter per key in a map, where an address and a client each have a key, and turns
 * failures into timed lockouts. A failure counts against both keys, and Wait gives the longer of
 * their two waits. The Locked helpers read and change the map without locking, so they must be
 * called with mu_ held.
 */
#include "server/signin_throttle.h"

#include <algorithm>

#include "base/unicode.h"

namespace vq::server {

namespace {

// Addresses compare without regard to case, as accounts do; clients by their network address.
std::string EmailKey(std::string_view email) { return "email " + ToLower(email); }
// The differing prefixes keep a client and an address with the same text from sharing a counter.
std::string ClientKey(std::string_view client) { return "client " + std::string(client); }

// Rounds up, so that half a second left reads as 1 and not as 0, which would mean go ahead.
std::chrono::seconds CeilSeconds(std::chrono::nanoseconds d) {
  return std::chrono::ceil<std::chrono::seconds>(d);
}

}  // namespace

std::chrono::seconds SigninThrottle::Wait(std::string_view email, std::string_view client) const {
  std::lock_guard lock(mu_);
  TimePoint now = clock_.Now();
  return std::max(WaitLocked(EmailKey(email), now), WaitLocked(ClientKey(client), now));
}

void SigninThrottle::RecordFailure(std::string_view email, std::string_view client) {
  std::lock_guard lock(mu_);
  TimePoint now = clock_.Now();
  // Sweeps before counting, so a key dropped here starts again from the first lockout.
  ForgetQuietLocked(now);
  FailLocked(EmailKey(email), now);
  FailLocked(ClientKey(client), now);
}

void SigninThrottle::RecordSuccess(std::string_view email) {
  std::lock_guard lock(mu_);
  counters_.erase(EmailKey(email));
}

std::chrono::seconds SigninThrottle::WaitLocked(const std::string& key, TimePoint now) const {
  auto it = counters_.find(key);
  if (it == counters_.end() || it->second.locked_until <= now) return std::chrono::seconds(0);
  return CeilSeconds(it->second.locked_until - now);
}

void SigninThrottle::FailLocked(const std::string& key, TimePoint now) {
  Counter& c = counters_[key];
  c.last_failure = now;
  std::erase_if(c.recent, [now](TimePoint t) { return now - t >= kWindow; });
  c.recent.push_back(now);
  if (static_cast<int>(c.recent.size()) < kMaxFailures) return;
  // The next lockout needs five fresh failures.
  c.recent.clear();
  // With lockouts at 0 this gives 60 s, at 5 it gives 1920 s; from 6 on it gives 3840 s, cut to
  // 3600 below. Holding the shift at 6 keeps it from overflowing.
  auto lockout =
      std::chrono::duration_cast<std::chrono::seconds>(kFirstLockout) * (1LL << std::min(c.lockouts, 6));
  c.locked_until = now + std::min<std::chrono::seconds>(lockout, kMaxLockout);
  ++c.lockouts;
}

void SigninThrottle::ForgetQuietLocked(TimePoint now) {
  // Sweep at most once a window, so a flood of failures costs no more than a flood of lookups.
  if (now - last_sweep_ < kWindow) return;
  last_sweep_ = now;
  std::erase_if(counters_, [now](const auto& entry) {
    const Counter& c = entry.second;
    return now - c.last_failure >= kForget && c.locked_until <= now;
  });
}

}  // namespace vq::server
