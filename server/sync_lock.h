// A project's sync lock, inside one request's transaction. One lock per project, held by a
// holder label for a fixed lifetime from its taking or last renewal; an expired lock is free.
// Used by one request on its own thread; lives no longer than its Session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "server/reply.h"
#include "server/storage.h"

namespace vq::server {

// 409 "sync_in_progress" naming the holder and how long until its lock expires (at least 1 s).
Reply Busy(const LockRow& lock, int64_t now_ms);

// The lock's expiry as the client reads it.
std::string ExpiresAt(const LockRow& lock);

class SyncLock {
 public:
  SyncLock(Session& s, int64_t now_ms, std::chrono::milliseconds lifetime)
      : s_(s), now_ms_(now_ms), lifetime_(lifetime) {}

  // The live lock of another holder, if any.
  Result<std::optional<LockRow>> HeldByOther(const std::string& project_id, const std::string& holder);

  // A 409 answer when `device_id` names a device other than the live lock's holder.
  Result<std::optional<Reply>> RefuseOtherWriter(const std::string& project_id, const std::string& device_id);

  Result<LockRow> Take(const std::string& project_id, const std::string& holder);

  // Releases the project's lock when `device_id` is empty or names its holder.
  Error Release(const std::string& project_id, const std::string& device_id);

 private:
  Session& s_;
  int64_t now_ms_;
  std::chrono::milliseconds lifetime_;
};

}  // namespace vq::server
