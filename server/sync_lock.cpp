/*
 * Decides whether a request may pass a project's sync lock and builds the 409 replies. Refusal
 * compares the stored lock with the claim and sets the flag that Take and Release require; all of
 * them use the time given at construction.
 */
#include "server/sync_lock.h"

#include <algorithm>

#include "platform/crypto.h"
#include "server/clock.h"

namespace vq::server {

namespace {

// No token stays "" rather than becoming a hash, so it matches the row of a lock taken without
// one.
std::string TokenHash(std::string_view token) { return token.empty() ? "" : platform::Sha256Hex(token); }

}  // namespace

Reply Busy(const LockRow& lock, int64_t now_ms) {
  Reply r;
  r.status = 409;
  r.body = Json::object();
  r.body["error"] = "sync_in_progress";
  r.body["holder"] = lock.holder;
  // A lock expiring at 5400 and seen at 5000 gives 1000, not 400.
  r.body["retryAfterMs"] = std::max<int64_t>(1000, lock.expires_ms - now_ms);
  return r;
}

Reply NotHeld() {
  Reply r;
  r.status = 409;
  r.body = Json::object();
  r.body["error"] = "sync_in_progress";
  r.body["message"] = "the sync lock is no longer held";
  return r;
}

std::string ExpiresAt(const LockRow& lock) { return FormatTimestampNanos(lock.expires_ms * 1'000'000); }

SyncLock::SyncLock(Session& s, std::string project_id, const LockClaim& claim, int64_t now_ms,
                   std::chrono::milliseconds lifetime)
    : s_(s),
      project_id_(std::move(project_id)),
      holder_(claim.holder),
      token_hash_(TokenHash(claim.sync_token)),
      now_ms_(now_ms),
      lifetime_(lifetime) {}

Result<std::optional<Reply>> SyncLock::Refusal() {
  VQ_ASSIGN_OR_RETURN(auto lock, s_.GetLock(project_id_));
  const bool live = lock && lock->expires_ms > now_ms_;
  // The token must match in every case; the holder is compared only when the claim names one.
  if (live && (!platform::ConstantTimeEqual(lock->token_hash, token_hash_) ||
               (!holder_.empty() && lock->holder != holder_))) {
    return std::optional<Reply>(Busy(*lock, now_ms_));
  }
  // Also reached when no lock exists or it has expired; held_ is then false, though Take is
  // allowed.
  admitted_ = true;
  held_ = live;
  return std::optional<Reply>();
}

Error SyncLock::CheckAdmitted() const {
  if (!admitted_) return Errorf("sync lock of project {} used before its holder was checked", project_id_);
  return Error();
}

Result<LockRow> SyncLock::Take() {
  VQ_TRY(CheckAdmitted());
  // Expiry counts from now, so a renewal does not add to the time left.
  LockRow lock{holder_, now_ms_ + lifetime_.count(), token_hash_};
  VQ_TRY(s_.PutLock(project_id_, lock));
  return lock;
}

Error SyncLock::Release() {
  VQ_TRY(CheckAdmitted());
  return s_.DeleteLock(project_id_);
}

}  // namespace vq::server
