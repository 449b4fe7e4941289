// The server ids learned during a pass, by lower-cased path: uploads record the id the server
// gave each stored file, and the new cache takes them from here. Thread-safe: the parallel
// uploads of a push share one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vq::sync {

class fileIDs {
 public:
  // Records `id` for `path`; an empty id is ignored.
  void set(std::string_view path, std::string_view id);
  // The id recorded for `path` in any letter case, or "" when none is known.
  std::string get(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> ids_;
};

}  // namespace vq::sync
