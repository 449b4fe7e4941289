#include "sync/progress.h"

#include <algorithm>
#include <utility>

#include "base/json_fields.h"

namespace vq::sync {

namespace {

// `part` of `whole` in whole percent, truncated and clamped to 0..100. The product 100 * part
// is built bit by bit as a quotient and a remainder of `whole`, so no value can overflow.
int percentOf(int64_t part, int64_t whole) {
  if (part <= 0) return 0;
  if (part >= whole) return 100;
  const auto p = static_cast<uint64_t>(part);
  const auto w = static_cast<uint64_t>(whole);
  uint64_t quotient = 0;
  uint64_t remainder = 0;  // always below w, so doubling it or adding p fits
  auto carry = [&] {
    if (remainder >= w) {
      remainder -= w;
      ++quotient;
    }
  };
  for (int bit = 6; bit >= 0; --bit) {
    quotient *= 2;
    remainder *= 2;
    carry();
    if ((100 >> bit) & 1) {
      remainder += p;
      carry();
    }
  }
  return static_cast<int>(quotient);
}

}  // namespace

VQ_JSON_FIELDS(SyncProgress, Field("done", &SyncProgress::Done), Field("total", &SyncProgress::Total),
               Field("doneBytes", &SyncProgress::DoneBytes), Field("totalBytes", &SyncProgress::TotalBytes))

int SyncProgress::Percent() const {
  if (TotalBytes > 0) return percentOf(DoneBytes, TotalBytes);
  if (Total > 0) return percentOf(Done, Total);
  return 0;
}

progressAccountant::progressAccountant(ProgressFunc fn, int64_t total, int64_t totalBytes)
    : fn_(std::move(fn)),
      total_(total),
      totalBytes_(totalBytes),
      emitStep_(std::max<int64_t>(1, totalBytes / 1000)) {}

void progressAccountant::start() {
  if (total_ > 0) emit();
}

void progressAccountant::advance(int64_t n, int64_t bytes) {
  if (!fn_) return;
  {
    std::lock_guard lock(mu_);
    done_ += n;
    doneBytes_ += bytes;
  }
  emit();
}

void progressAccountant::emit() {
  if (!fn_) return;
  std::lock_guard emitting(emitMu_);
  SyncProgress snapshot;
  {
    std::lock_guard lock(mu_);
    snapshot = SyncProgress{done_, total_, doneBytes_, totalBytes_};
    lastEmitBytes_ = doneBytes_;
  }
  fn_(snapshot);
}

void progressAccountant::emitIfDue() {
  if (!fn_) return;
  {
    std::lock_guard lock(mu_);
    if (doneBytes_ - lastEmitBytes_ < emitStep_) return;
    // Claimed here, so that tasks crediting at the same moment do not all call back for it.
    lastEmitBytes_ = doneBytes_;
  }
  emit();
}

void fileTracker::add(int64_t delta) {
  if (!active() || delta <= 0) return;
  {
    std::lock_guard lock(acc_->mu_);
    const int64_t credit = std::min(delta, streamMax_ - credited_);
    if (credit > 0) {
      credited_ += credit;
      acc_->doneBytes_ += credit;
    }
  }
  acc_->emitIfDue();
}

void fileTracker::reserve(double share) {
  if (!active() || share <= 0 || share >= 1) return;
  std::lock_guard lock(acc_->mu_);
  streamMax_ = size_ - static_cast<int64_t>(static_cast<double>(size_) * share);
}

void fileTracker::restart() {
  if (!active()) return;
  int64_t withdrawn = 0;
  {
    std::lock_guard lock(acc_->mu_);
    withdrawn = credited_;
    acc_->doneBytes_ -= credited_;
    credited_ = 0;
  }
  if (withdrawn > 0) acc_->emit();
}

void fileTracker::complete() {
  if (!active()) return;
  {
    std::lock_guard lock(acc_->mu_);
    acc_->done_ += 1;
    acc_->doneBytes_ += size_ - credited_;
    credited_ = size_;
  }
  acc_->emit();
}

}  // namespace vq::sync
