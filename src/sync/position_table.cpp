/*
 * Sizes, hashes and regrows an open-addressing table whose slot count stays a power of two, so
 * that masking a hash picks a slot.
 */
#include "sync/position_table.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace vq::sync {

PositionTable::PositionTable(size_t expected) {
  slots_.resize(std::bit_ceil(std::max<size_t>(16, expected * 2)));
  mask_ = slots_.size() - 1;
}

uint32_t PositionTable::HashKey(std::string_view key) {
  uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void PositionTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.position == kNone) continue;
    // The stored hash alone gives the new slot, since no keys are kept.
    size_t i = s.hash & mask_;
    while (slots_[i].position != kNone) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

}  // namespace vq::sync
