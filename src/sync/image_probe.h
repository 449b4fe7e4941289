// The pixel size of a picture read from its header, for the "widthPx"/"heightPx" of a binary
// upload: PNG, JPEG (any frame type, after any number of metadata segments), GIF and WebP
// (lossy, lossless and extended). Reads only the few bytes it needs, at most a bounded number
// of JPEG segments, and never fails: an unreadable, truncated or unknown file is 0 by 0.
// Pure apart from reading the file; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vq::sync {

struct ImageDimensions {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const ImageDimensions&) const = default;
};

ImageDimensions probeImageDimensions(const std::string& path);

// Reads up to `n` bytes at `offset` into `buf` and returns how many it read (fewer at the end,
// 0 on an error).
using ReadAtFn = std::function<size_t(int64_t offset, char* buf, size_t n)>;

// The same over any source of bytes.
ImageDimensions ProbeImage(const ReadAtFn& read_at);

}  // namespace vq::sync
