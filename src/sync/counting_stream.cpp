/*
 * Turns the two byte streams of a transfer into tracker credits: running totals become deltas, and
 * chunks count once the sink has taken them.
 */
#include "sync/counting_stream.h"

#include <utility>

namespace vq::sync {

std::function<void(int64_t sent)> countingReader(TransferTracker* track) {
  if (track == nullptr) return {};
  return [track, credited = int64_t{0}](int64_t sent) mutable {
    // A total that repeats or falls back credits nothing, so a byte is not counted twice.
    if (sent > credited) {
      track->add(sent - credited);
      credited = sent;
    }
  };
}

std::function<Error(std::string_view chunk)> countingWriter(std::function<Error(std::string_view chunk)> sink,
                                                            TransferTracker* track) {
  return [sink = std::move(sink), track](std::string_view chunk) -> Error {
    VQ_TRY(sink(chunk));
    if (track != nullptr) track->add(static_cast<int64_t>(chunk.size()));
    return Error();
  };
}

}  // namespace vq::sync
