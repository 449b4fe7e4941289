// RequestGate: what stands between an API request and its handler when the server is told to
// misbehave for tests: injected faults (a 503 answer or a dropped connection) and rate limits
// (429). Either refusal happens before the handler runs, so a refused request changes nothing.
// Thread-safe: the injector and the limiter each guard their own state.
#pragma once

#include <cstdint>

#include "server/clock.h"
#include "server/fault_injector.h"
#include "server/rate_limiter.h"

namespace httplib {
struct Response;
}

namespace vq::server {

class RequestGate {
 public:
  RequestGate(const Clock& clock, RateLimits limits, FaultOptions faults)
      : limiter_(clock, limits), faults_(faults) {}

  // Draws this request's fate; on a fault, writes it into `res` and returns true. A 503 says
  // "Retry-After: 1" so retrying clients do not wait long; a drop announces a body it never
  // sends, so the client sees the connection end early.
  bool InjectFault(httplib::Response& res);
  // Counts the request against the account's limits; over a limit, writes the 429 answer into
  // `res` and returns true.
  bool RefuseOverLimit(int64_t account_id, httplib::Response& res);

 private:
  RateLimiter limiter_;
  FaultInjector faults_;
};

}  // namespace vq::server
