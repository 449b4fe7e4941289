#include "server/sync_lock.h"

#include <algorithm>

#include "server/clock.h"

namespace vq::server {

Reply Busy(const LockRow& lock, int64_t now_ms) {
  Reply r;
  r.status = 409;
  r.body = Json::object();
  r.body["error"] = "sync_in_progress";
  r.body["holder"] = lock.holder;
  r.body["retryAfterMs"] = std::max<int64_t>(1000, lock.expires_ms - now_ms);
  return r;
}

std::string ExpiresAt(const LockRow& lock) { return FormatTimestampNanos(lock.expires_ms * 1'000'000); }

Result<std::optional<LockRow>> SyncLock::HeldByOther(const std::string& project_id,
                                                     const std::string& holder) {
  VQ_ASSIGN_OR_RETURN(auto lock, s_.GetLock(project_id));
  if (!lock || lock->expires_ms <= now_ms_ || lock->holder == holder) return std::optional<LockRow>();
  return lock;
}

Result<std::optional<Reply>> SyncLock::RefuseOtherWriter(const std::string& project_id,
                                                         const std::string& device_id) {
  if (device_id.empty()) return std::optional<Reply>();
  VQ_ASSIGN_OR_RETURN(auto other, HeldByOther(project_id, device_id));
  if (!other) return std::optional<Reply>();
  return std::optional<Reply>(Busy(*other, now_ms_));
}

Result<LockRow> SyncLock::Take(const std::string& project_id, const std::string& holder) {
  LockRow lock{holder, now_ms_ + lifetime_.count()};
  VQ_TRY(s_.PutLock(project_id, lock));
  return lock;
}

Error SyncLock::Release(const std::string& project_id, const std::string& device_id) {
  VQ_ASSIGN_OR_RETURN(auto lock, s_.GetLock(project_id));
  if (!lock || (!device_id.empty() && lock->holder != device_id)) return Error();
  return s_.DeleteLock(project_id);
}

}  // namespace vq::server
