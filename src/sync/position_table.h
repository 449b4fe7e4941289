// PositionTable: a compact hash index from a key to a position in a list the caller keeps, for
// the scan's lookups over tens of thousands of paths (the cache by exact path, the files seen so
// far by case-folded path). It stores no keys, only 8 bytes a slot: a 32-bit hash of the key
// and the position; the caller's `same(position)` tells apart keys whose hashes meet.
// Not thread-safe; use from one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::sync {

class PositionTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Room for `expected` keys before the table grows.
  explicit PositionTable(size_t expected = 0);

  static uint32_t HashKey(std::string_view key);

  // How many distinct keys the table holds.
  size_t size() const { return size_; }

  // The position stored for the key with `hash` for which `same(position)` holds, or kNone.
  template <class Same>
  uint32_t Find(uint32_t hash, Same&& same) const {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.position == kNone) return kNone;
      if (s.hash == hash && same(s.position)) return s.position;
    }
  }

  // Stores `position` for the key with `hash`, replacing the position of an equal key.
  template <class Same>
  void Put(uint32_t hash, uint32_t position, Same&& same) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.position == kNone) {
        s = Slot{hash, position};
        ++size_;
        return;
      }
      if (s.hash == hash && same(s.position)) {
        s.position = position;
        return;
      }
    }
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t position = kNone;
  };
  void Grow();

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace vq::sync
