/*
 * Builds a sorted, duplicate-free index over lower-cased paths and searches it by bisection. Slots
 * refer to their keys by offset, so they stay valid when the key buffer grows during the adds.
 * Both searches rely on finish() having sorted the slots.
 */
#include "sync/folded_order.h"

#include <algorithm>

#include "base/unicode.h"

namespace vq::sync {

void FoldedOrder::add(std::string_view path, std::size_t item) {
  const std::size_t at = keys_.size();
  AppendLower(keys_, path);
  slots_.push_back(Slot{static_cast<uint32_t>(at), static_cast<uint32_t>(keys_.size() - at), item});
}

void FoldedOrder::finish() {
  auto keyOf = [this](const Slot& s) { return std::string_view(keys_.data() + s.offset, s.length); };
  // Equal keys keep their list order, so the last of each run is the one a map would keep.
  std::stable_sort(slots_.begin(), slots_.end(),
                   [&](const Slot& a, const Slot& b) { return keyOf(a) < keyOf(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // Skips all but the last slot of a run of equal keys. `kept` never passes `i`, so compacting
    // in place overwrites no slot still to be read.
    if (i + 1 < slots_.size() && keyOf(slots_[i]) == keyOf(slots_[i + 1])) continue;
    slots_[kept++] = slots_[i];
  }
  slots_.resize(kept);
}

std::size_t FoldedOrder::lowerBound(std::string_view lowered) const {
  std::size_t lo = 0, hi = slots_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (key(mid) < lowered) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::size_t FoldedOrder::find(std::string_view lowered) const {
  const std::size_t rank = lowerBound(lowered);
  // The bound is size() when every key is smaller, so the range check must come before the key is
  // read.
  return rank < slots_.size() && key(rank) == lowered ? slots_[rank].item : kNone;
}

}  // namespace vq::sync
