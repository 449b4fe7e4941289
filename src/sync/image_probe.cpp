/*
 * Recognises a picture by the signature in its first bytes and takes the size from where that
 * format keeps it. ProbeImage reads one 32-byte window and hands it to the matching reader; JPEG
 * alone goes back to the read callback, because its frame header can sit behind segments of
 * varying length. A failed check gives the default 0 by 0 result, so a caller sees two positive
 * numbers or two zeros.
 */
#include "sync/image_probe.h"

#include <array>
#include <string_view>

#include "platform/fs.h"

namespace vq::sync {

namespace {

// Metadata segments a JPEG may carry before its frame header; real files have a handful.
constexpr int kMaxJpegSegments = 1024;
// Fill bytes (0xFF) allowed before a marker.
constexpr int kMaxJpegFill = 64;

// A fixed window of the file's first bytes, zero past its end.
template <size_t N>
struct Head {
  std::array<unsigned char, N> b{};
  // Bytes really read. Has compares against this, so zero padding past the end can't complete a
  // signature.
  size_t size = 0;
  bool Has(std::string_view magic, size_t at) const {
    return at + magic.size() <= size && std::string_view(reinterpret_cast<const char*>(b.data()) + at, magic.size()) == magic;
  }
  // These readers don't look at `size`: the caller checks first that the file reaches the last
  // byte it needs.
  uint32_t Le16(size_t at) const { return b[at] | b[at + 1] << 8; }
  uint32_t Le24(size_t at) const { return Le16(at) | static_cast<uint32_t>(b[at + 2]) << 16; }
  uint32_t Le32(size_t at) const { return Le24(at) | static_cast<uint32_t>(b[at + 3]) << 24; }
  uint32_t Be32(size_t at) const {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3];
  }
};

// One bad side voids both: 40 by 0 becomes 0 by 0.
ImageDimensions Sized(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return {};
  return {w, h};
}

ImageDimensions Png(const Head<32>& h) {
  // The height ends at byte 24: 8 of signature, 4 of length, 4 of "IHDR", then two 4-byte numbers.
  if (h.size < 24 || !h.Has("IHDR", 12)) return {};
  uint32_t w = h.Be32(16), ht = h.Be32(20);
  if (w > 0x7fffffff || ht > 0x7fffffff) return {};
  return Sized(w, ht);
}

ImageDimensions Gif(const Head<32>& h) {
  if (h.size < 10) return {};
  return Sized(h.Le16(6), h.Le16(8));
}

ImageDimensions Webp(const Head<32>& h) {
  if (h.size < 30) return {};
  if (h.Has("VP8 ", 12)) {
    if (!h.Has("\x9d\x01\x2a", 23)) return {};
    // The low 14 bits are the size; the upper two hold a scaling hint and must be masked off.
    return Sized(h.Le16(26) & 0x3fff, h.Le16(28) & 0x3fff);
  }
  if (h.Has("VP8L", 12)) {
    if (h.b[20] != 0x2f) return {};
    // Two 14-bit fields, each one less than the size. Bytes 24 00 05 00 give 0x00050024: the low
    // bits are 36, so width 37, and the next 14 are 20, so height 21.
    uint32_t bits = h.Le32(21);
    return Sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (h.Has("VP8X", 12)) return Sized(h.Le24(24) + 1, h.Le24(27) + 1);
  return {};
}

bool IsJpegFrameHeader(unsigned char marker) {
  // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI to the first frame header.
ImageDimensions Jpeg(const ReadAtFn& read_at) {
  int64_t pos = 2;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    unsigned char marker = 0;
    int fill = 0;
    // The first byte must be 0xFF; further 0xFF bytes are skipped until a marker code or the limit
    // ends the loop.
    do {
      char c;
      if (read_at(pos++, &c, 1) != 1) return {};
      marker = static_cast<unsigned char>(c);
      if (fill == 0 && marker != 0xFF) return {};
    } while (marker == 0xFF && ++fill <= kMaxJpegFill);
    if (marker == 0xFF) return {};
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return {};  // the image ended or its data began: no frame
    std::array<unsigned char, 7> seg{};
    size_t got = read_at(pos, reinterpret_cast<char*>(seg.data()), seg.size());
    if (got < 2) return {};
    // The length counts its own two bytes, so 2 is the least possible. `pos` stands on the length
    // field, which is why adding the length lands on the next marker.
    const int64_t length = seg[0] << 8 | seg[1];
    if (length < 2) return {};
    if (IsJpegFrameHeader(marker)) {
      if (length < 7 || got < 7) return {};
      // Height comes before width in a frame header, after the length and a precision byte.
      return Sized(seg[5] << 8 | seg[6], seg[3] << 8 | seg[4]);
    }
    pos += length;
  }
  return {};
}

}  // namespace

ImageDimensions ProbeImage(const ReadAtFn& read_at) {
  Head<32> head;
  head.size = read_at(0, reinterpret_cast<char*>(head.b.data()), head.b.size());
  if (head.Has("\x89PNG\r\n\x1a\n", 0)) return Png(head);
  if (head.Has("GIF87a", 0) || head.Has("GIF89a", 0)) return Gif(head);
  if (head.Has("RIFF", 0) && head.Has("WEBP", 8)) return Webp(head);
  if (head.Has("\xff\xd8\xff", 0)) return Jpeg(read_at);
  return {};
}

ImageDimensions probeImageDimensions(const std::string& path) {
  auto file = platform::FileSystem::Default().OpenRead(path);
  if (!file.ok()) return {};
  return ProbeImage([&](int64_t offset, char* buf, size_t n) -> size_t {
    auto got = (*file)->ReadAt(offset, buf, n);
    // A read error counts as no bytes, which the probe takes for the end of the file.
    return got.ok() ? *got : 0;
  });
}

}  // namespace vq::sync
