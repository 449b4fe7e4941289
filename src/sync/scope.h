// The sync scope on the server's side: server files at paths that the local scan excluded
// (.vqignore, unsupported types, skipped folders) are left alone by the pass, and a file that the
// server moved into such a path has left the scope here. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "protocol/sync_wire.h"

namespace vq::sync {

// The scan's `excluded` paths as a test of server paths, compared case-insensitively: a path is
// hidden when it is one of them or lies under one that ends in "/".
class ExcludedPaths {
 public:
  explicit ExcludedPaths(const std::vector<std::string>& excluded);
  bool empty() const { return exact_.empty(); }
  bool Hides(std::string_view path);

 private:
  std::unordered_set<std::string> exact_, folders_;
  std::string lower_;
};

struct ScopeSplit {
  std::vector<protocol::ServerEntry> kept;    // in input order
  std::vector<protocol::ServerEntry> hidden;  // in input order
};

// Splits `files` by the scan's `excluded` paths (a trailing "/" excludes a whole folder),
// compared case-insensitively.
ScopeSplit SuppressExcluded(std::vector<protocol::ServerEntry> files, const std::vector<std::string>& excluded);

// The lower-cased cached paths of files whose server id now sits, among `hidden`, at another
// path: the server moved them where this machine does not sync, so the local copy at the old
// path has left the scope. Empty when there are none.
std::unordered_set<std::string> leftSyncScope(const std::vector<protocol::ServerEntry>& hidden,
                                              const std::vector<protocol::ServerEntry>& cachedServer);

}  // namespace vq::sync
