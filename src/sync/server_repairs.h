// serverRepairs: the changes the service made to this project's files while storing a push,
// gathered from the upload answers: files it stored under another name (so that the name is
// valid everywhere) and documents whose text it rewrote (links after moves). The sync pass
// applies them locally after the push.
//
// Thread-safety: a plain value; the parallel uploads append to one under the push's mutex.
#pragma once

#include <vector>

#include "protocol/sync_wire.h"

namespace vq::sync {

struct serverRepairs {
  std::vector<protocol::MoveItem> Renamed;
  std::vector<protocol::RewrittenFile> Rewritten;

  bool empty() const { return Renamed.empty() && Rewritten.empty(); }

  // Appends the repairs of one answer.
  void add(const std::vector<protocol::MoveItem>& renamed,
           const std::vector<protocol::RewrittenFile>& rewritten) {
    Renamed.insert(Renamed.end(), renamed.begin(), renamed.end());
    Rewritten.insert(Rewritten.end(), rewritten.begin(), rewritten.end());
  }
  void add(const serverRepairs& other) { add(other.Renamed, other.Rewritten); }
};

}  // namespace vq::sync
