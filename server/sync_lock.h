// A project's sync lock, inside one request's transaction, and the one place that decides
// whether a request may go past it.
//
// One lock per project, taken by a full diff or an acquire for a holder label and bound to the
// sync token that request carried ("x-vq-sync-token": one per sync client, sent with every
// request of its passes; only its SHA-256 is kept). It lives for a fixed time from its taking or
// last renewal; an expired lock is free.
//
// While a lock is live, a request goes past it only when it carries the lock's token and, when it
// names a holder or device, names the lock's holder. Any other request that would write to the
// project, renew the lock or release it answers 409 "sync_in_progress" and changes nothing, so
// neither another client of the same account nor a grantee can break a pass. A project nobody
// holds is open to every writer, so clients that take no lock keep working. A lock taken without
// a token is bound to the absence of one.
//
// Used by one request on its own thread; lives no longer than its Session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "server/reply.h"
#include "server/storage.h"

namespace vq::server {

// Whom a request speaks for: the holder label or device id it names and the sync token it sent
// ("" for either when absent).
struct LockClaim {
  std::string holder;
  std::string_view sync_token;
};

// 409 "sync_in_progress" naming the holder and how long until its lock expires (at least 1 s).
Reply Busy(const LockRow& lock, int64_t now_ms);

// 409 "sync_in_progress" for a renewal of a lock that is no longer held (released or expired).
Reply NotHeld();

// The lock's expiry as the client reads it.
std::string ExpiresAt(const LockRow& lock);

class SyncLock {
 public:
  SyncLock(Session& s, std::string project_id, const LockClaim& claim, int64_t now_ms,
           std::chrono::milliseconds lifetime);

  // The 409 to answer when another sync holds the project's live lock; nothing when the request
  // may go on. Every write, renewal and release asks this first: Take and Release refuse to run
  // (an internal error) unless it said nothing.
  Result<std::optional<Reply>> Refusal();

  // Takes or renews the lock for the claim's holder and token.
  Result<LockRow> Take();

  // Releases the lock, if there is one.
  Error Release();

  // After Refusal said nothing: whether a live lock of this claim's token stands. A renewal needs
  // one, so that a heartbeat that outlived its pass's release never takes the lock again.
  bool held() const { return held_; }

 private:
  Error CheckAdmitted() const;

  Session& s_;
  std::string project_id_;
  std::string holder_;
  std::string token_hash_;
  int64_t now_ms_;
  std::chrono::milliseconds lifetime_;
  bool admitted_ = false;
  bool held_ = false;
};

}  // namespace vq::server
