#include "sync/classify.h"

#include <string_view>

#include "sync/folded_order.h"
#include "sync/path_index.h"

namespace vq::sync {

namespace {

// One list's view of a path: its spelling there and its hash.
struct Seen {
  const std::string* path = nullptr;
  const std::string* hash = nullptr;
  bool rejected = false;  // the server refused this content and keeps only a record
};

// A list walked in the order of its lower-cased paths, one key at a time.
template <class T>
class Cursor {
 public:
  explicit Cursor(const std::vector<T>& items) : items_(items), order_(FoldedOrder::Of(items)) {}

  bool done() const { return rank_ == order_.size(); }
  std::string_view key() const { return order_.key(rank_); }
  // The item at `key` (the cursor then moves past it), or null when this list lacks it.
  const T* take(std::string_view key) {
    if (done() || order_.key(rank_) != key) return nullptr;
    return &items_[order_.item(rank_++)];
  }
  const FoldedOrder& order() const { return order_; }

 private:
  const std::vector<T>& items_;
  FoldedOrder order_;
  std::size_t rank_ = 0;
};

template <class T>
Seen seen(const T* item) {
  return item == nullptr ? Seen{} : Seen{&item->Path, &item->Hash};
}

// Whether the local files keep the folder `key` (lower-cased, with its trailing "/") alive: a
// local file below it does, whether or not the scan lists the folder itself.
bool impliedByFiles(const std::vector<protocol::FileEntry>& local, const FoldedOrder& order,
                    std::string_view key) {
  for (std::size_t rank = order.lowerBound(key); rank < order.size() && order.key(rank).starts_with(key);
       ++rank) {
    if (!isFolderPath(local[order.item(rank)].Path)) return true;
  }
  return false;
}

// Whether one side changed a path since the last sync: it appeared, vanished or got new content.
bool changedSince(const Seen& now, const Seen& cached) {
  if (now.path == nullptr || cached.path == nullptr) return (now.path == nullptr) != (cached.path == nullptr);
  return *now.hash != *cached.hash;
}

}  // namespace

Action classify(bool hasLocal, bool hasServer, bool localChanged, bool serverChanged,
                const std::string& localHash, const std::string& serverHash) {
  if (hasLocal && hasServer) {
    if (!localChanged && !serverChanged) return ActionNone;
    if (localChanged && !serverChanged) return ActionPush;
    if (!localChanged) return ActionPull;
    return localHash == serverHash ? ActionNone : ActionConflict;
  }
  if (hasLocal) return localChanged ? ActionPush : ActionDeleteLocal;
  if (hasServer) return serverChanged ? ActionPull : ActionDeleteServer;
  return ActionNone;
}

std::vector<FileAction> Classify(const std::vector<protocol::FileEntry>& local,
                                 const std::vector<protocol::ServerEntry>& server,
                                 const CachedManifest& cache) {
  Cursor<protocol::FileEntry> localAt(local);
  Cursor<protocol::ServerEntry> serverAt(server);
  Cursor<CachedEntry> cachedLocalAt(cache.Files);
  Cursor<protocol::ServerEntry> cachedServerAt(cache.ServerFiles);
  static const std::string none;

  // The four lists merged in key order: each step takes the least key any of them still holds.
  std::vector<FileAction> actions;
  while (!localAt.done() || !serverAt.done() || !cachedLocalAt.done() || !cachedServerAt.done()) {
    std::string_view least;
    bool any = false;
    auto consider = [&](auto& cursor) {
      if (!cursor.done() && (!any || cursor.key() < least)) {
        least = cursor.key();
        any = true;
      }
    };
    consider(localAt);
    consider(serverAt);
    consider(cachedLocalAt);
    consider(cachedServerAt);
    const std::string_view key = least;  // the cursors' key buffers never change

    const Seen l = seen(localAt.take(key));
    const protocol::ServerEntry* serverEntry = serverAt.take(key);
    Seen s = seen(serverEntry);
    if (serverEntry != nullptr) s.rejected = !serverEntry->RejectionReason.empty();
    const Seen cl = seen(cachedLocalAt.take(key));
    const Seen cs = seen(cachedServerAt.take(key));

    Action action = ActionNone;
    if (l.path == nullptr && s.path != nullptr && isFolderPath(*s.path) &&
        impliedByFiles(local, localAt.order(), key)) {
      continue;  // the folder is there locally, holding files
    } else if (s.rejected) {
      // Refused content is neither pulled nor pushed again unchanged.
      if (l.path != nullptr && *l.hash != *s.hash) {
        action = ActionPush;
      } else if (l.path == nullptr && cl.path != nullptr) {
        action = ActionDeleteServer;
      }
    } else {
      action = classify(l.path != nullptr, s.path != nullptr, changedSince(l, cl), changedSince(s, cs),
                        l.path ? *l.hash : none, s.path ? *s.hash : none);
    }
    if (action == ActionNone) continue;

    const bool onLocalSide = action == ActionPush || action == ActionDeleteLocal;
    actions.push_back(FileAction{onLocalSide ? *l.path : *s.path, action, l.path ? *l.hash : none,
                                 s.path ? *s.hash : none});
  }
  return actions;
}

}  // namespace vq::sync
