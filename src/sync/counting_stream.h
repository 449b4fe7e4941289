// How transfers credit the bytes they move to a pass's progress: a tracker per file, and
// counting wrappers around the two byte streams of an HTTP exchange, the request body as it is
// read out and the response body as it is written down. Thread-safe as the tracker is; each
// wrapper belongs to one transfer attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace vq::sync {

// Where a transfer credits its bytes (the pass's per-file progress tracker).
class TransferTracker {
 public:
  virtual ~TransferTracker() = default;
  virtual void add(int64_t delta) = 0;     // bytes moved
  virtual void reserve(double share) = 0;  // keep this share back until the transfer is confirmed
  virtual void restart() = 0;              // withdraw what was credited, before another attempt
};

// A request body's progress callback that credits `track` with each newly sent byte (the
// callback gets the running total of one attempt). Empty when `track` is null.
std::function<void(int64_t sent)> countingReader(TransferTracker* track);

// A response body sink that writes each chunk with `sink` and then credits `track` with it.
// `sink`'s error stops the transfer and credits nothing.
std::function<Error(std::string_view chunk)> countingWriter(std::function<Error(std::string_view chunk)> sink,
                                                            TransferTracker* track);

}  // namespace vq::sync
