// Progress accounting of a sync pass: counts of finished operations and of bytes moved, shared
// by every task of the pass, handed to a callback. Transfers credit streamed bytes through a
// fileTracker per file, capped at the file's size and withdrawn again before a retry, so a file
// always ends having contributed exactly its size. Byte-driven callbacks come at most once per
// emit step (about a thousandth of the planned bytes); every finished operation calls back.
//
// Thread-safety: any number of tasks may credit at once. One mutex guards every counter, the
// trackers' included, and is never held while the callback runs; a second one serialises the
// callbacks, which therefore never overlap and arrive in the order their snapshots were taken.
// The callback must not call back into the accountant. Nothing here depends on time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "base/json.h"
#include "base/json_decode.h"
#include "sync/counting_stream.h"

namespace vq::sync {

struct SyncProgress {
  int64_t Done = 0;        // "done": operations finished
  int64_t Total = 0;       // "total": operations planned
  int64_t DoneBytes = 0;   // "doneBytes": bytes transferred so far
  int64_t TotalBytes = 0;  // "totalBytes": bytes planned

  // 0 to 100: by bytes when any are planned, else by operations, else 0; truncated, clamped.
  int Percent() const;
  bool operator==(const SyncProgress&) const = default;
};

void to_json(Json& j, const SyncProgress& v);
void DecodeRecord(JsonDecoder& in, const Json& j, SyncProgress& v);

using ProgressFunc = std::function<void(const SyncProgress&)>;

class progressAccountant {
 public:
  // Plans `total` operations and `totalBytes` bytes. Without a callback every operation of the
  // accountant and of its trackers does nothing.
  progressAccountant(ProgressFunc fn, int64_t total, int64_t totalBytes);
  progressAccountant(const progressAccountant&) = delete;
  progressAccountant& operator=(const progressAccountant&) = delete;

  // Calls back once with nothing done when any operation is planned.
  void start();
  // Adds `n` finished operations and `bytes` bytes, then calls back.
  void advance(int64_t n, int64_t bytes);
  // Calls back with a snapshot of the counters.
  void emit();
  // Calls back when at least the emit step of bytes was credited since the last callback.
  void emitIfDue();

 private:
  friend class fileTracker;

  ProgressFunc fn_;
  std::mutex emitMu_;  // held while the callback runs
  std::mutex mu_;      // guards the counters below and every tracker's
  int64_t done_ = 0;
  int64_t total_ = 0;
  int64_t doneBytes_ = 0;
  int64_t totalBytes_ = 0;
  int64_t lastEmitBytes_ = 0;
  int64_t emitStep_ = 1;
};

// The progress of one file's transfer. Each attempt begins with restart; a presigned upload
// first reserves a share that only its confirmation credits.
class fileTracker final : public TransferTracker {
 public:
  // `acc` may be null: then the tracker does nothing.
  fileTracker(progressAccountant* acc, int64_t size) : acc_(acc), size_(size), streamMax_(size) {}

  // Credits streamed bytes, never beyond the streaming limit of the file.
  void add(int64_t delta) override;
  // Keeps the whole part of size times `share` (0 < share < 1) back from streaming.
  void reserve(double share) override;
  // Withdraws what this tracker credited.
  void restart() override;
  // The transfer is done: one operation finished and the file's full size credited.
  void complete();

 private:
  bool active() const { return acc_ != nullptr && acc_->fn_ != nullptr; }

  progressAccountant* acc_;
  int64_t size_;
  int64_t streamMax_;
  int64_t credited_ = 0;
};

}  // namespace vq::sync
