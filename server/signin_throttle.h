// The brake on guessing passwords at the sign-in page: failed sign-ins are counted per e-mail
// address and per client, and a key (address or client) with kMaxFailures failures within
// kWindow is refused for a while: kFirstLockout the first time, twice as long each further time
// (up to kMaxLockout), until it has gone a day without failing. Counters live in memory only and
// start afresh with each run of the server.
//
// Thread-safe: one mutex guards the counters.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/clock.h"

namespace vq::server {

class SigninThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::minutes kWindow{15};
  static constexpr std::chrono::minutes kFirstLockout{1};
  static constexpr std::chrono::minutes kMaxLockout{60};
  static constexpr std::chrono::hours kForget{24};

  explicit SigninThrottle(const Clock& clock) : clock_(clock) {}

  // How long attempts for this address or from this client are still refused; zero when they
  // may go ahead.
  std::chrono::seconds Wait(std::string_view email, std::string_view client) const;

  // A wrong password (or unknown address) for `email` from `client`.
  void RecordFailure(std::string_view email, std::string_view client);
  // A sign-in that succeeded: the address's failures are forgiven (the client's are not, so that
  // one good account does not buy guesses at others).
  void RecordSuccess(std::string_view email);

 private:
  struct Counter {
    std::vector<TimePoint> recent;  // failures within kWindow, oldest first
    int lockouts = 0;
    TimePoint locked_until;
    TimePoint last_failure;
  };

  std::chrono::seconds WaitLocked(const std::string& key, TimePoint now) const;
  void FailLocked(const std::string& key, TimePoint now);
  void ForgetQuietLocked(TimePoint now);

  const Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::string, Counter, std::less<>> counters_;
  TimePoint last_sweep_;
};

}  // namespace vq::server
