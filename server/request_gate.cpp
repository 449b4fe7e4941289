#include "server/request_gate.h"

#include <httplib.h>

#include "base/json.h"

namespace vq::server {

namespace {

constexpr size_t kDroppedBodyLength = 64;

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(Marshal(body), "application/json");
}

}  // namespace

bool RequestGate::InjectFault(httplib::Response& res) {
  switch (faults_.Next()) {
    case Fault::kNone:
      return false;
    case Fault::kUnavailable:
      res.set_header("Retry-After", "1");
      SendJson(res, 503, {{"error", "service unavailable (injected fault)"}});
      return true;
    case Fault::kDrop:
      // The status line and headers go out, then the provider fails and the connection closes
      // with the announced body missing. A 503 status keeps a client that ignores the short body
      // from taking the answer for a success.
      res.status = 503;
      res.set_content_provider(kDroppedBodyLength, "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return true;
  }
  return false;
}

bool RequestGate::RefuseOverLimit(int64_t account_id, httplib::Response& res) {
  std::optional<RateLimitRefusal> refusal = limiter_.Admit(account_id);
  if (!refusal) return false;
  res.set_header("Retry-After", std::to_string(refusal->retry_after.count()));
  res.set_header("X-RateLimit-Limit", std::to_string(refusal->limit));
  res.set_header("X-RateLimit-Scope", std::string(refusal->scope));
  SendJson(res, 429, {{"error", "rate limited"}, {"scope", refusal->scope}});
  return true;
}

}  // namespace vq::server
