// FoldedOrder: the entries of one list of a pass in the order of their lower-cased paths, the
// form in which the lists are compared. All keys sit in one buffer and the order is one sorted
// vector, so ordering 100,000 paths costs two allocations rather than one map node and string
// each. A later entry with the same key replaces an earlier one, as in a map.
//
// A plain value: built once, then only read (thread-safe to read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sync {

class FoldedOrder {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  FoldedOrder() = default;

  // The order of `items` by the lower-cased path that `path` picks from each.
  template <class T, class PathFn>
  static FoldedOrder By(const std::vector<T>& items, PathFn path) {
    FoldedOrder order;
    order.slots_.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order.add(path(items[i]), i);
    order.finish();
    return order;
  }

  // The usual key: each item's Path.
  template <class T>
  static FoldedOrder Of(const std::vector<T>& items) {
    return By(items, [](const T& item) -> const std::string& { return item.Path; });
  }

  std::size_t size() const { return slots_.size(); }
  // The i-th key in ascending byte order, and the position of its item in the list.
  std::string_view key(std::size_t i) const { return {keys_.data() + slots_[i].offset, slots_[i].length}; }
  std::size_t item(std::size_t i) const { return slots_[i].item; }

  // The position in the list of the item whose key is `lowered` (already lower-cased), or kNone.
  std::size_t find(std::string_view lowered) const;
  // The first rank whose key is not less than `lowered`.
  std::size_t lowerBound(std::string_view lowered) const;

 private:
  struct Slot {
    uint32_t offset = 0, length = 0;
    std::size_t item = 0;
  };

  void add(std::string_view path, std::size_t item);
  void finish();

  std::string keys_;
  std::vector<Slot> slots_;
};

}  // namespace vq::sync
