/*
 * Feeds the probe headers built in memory, so each format, truncation and malformed length is
 * tested without picture files. ProbeBytes plays the file, while Jpeg, Segment and Be16 assemble
 * JPEG streams for the table and for the test that counts reads. The last test goes through real
 * paths instead.
 */
#include "sync/image_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

// Gives a short count near the end and 0 beyond it, as ReadAtFn requires, so a cut string behaves
// like a cut file.
ImageDimensions ProbeBytes(const std::string& bytes) {
  return ProbeImage([&](int64_t offset, char* buf, size_t n) -> size_t {
    if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return 0;
    return bytes.copy(buf, n, static_cast<size_t>(offset));
  });
}

// Built from a list of characters, so a zero byte is kept: 17 becomes 00 11.
std::string Be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A JPEG header: SOI, the given segments, then a frame header of the given type.
std::string Jpeg(const std::string& segments, int sof, int w, int h) {
  return "\xFF\xD8" + segments + "\xFF" + std::string(1, static_cast<char>(sof)) + Be16(17) + "\x08" + Be16(h) +
         Be16(w) + std::string(12, '\0');
}

// The stored length includes its own two bytes, so an empty payload gives 2, the smallest the
// probe accepts. Payloads above 65533 would not fit the field.
std::string Segment(int marker, size_t payload) {
  return "\xFF" + std::string(1, static_cast<char>(marker)) + Be16(static_cast<int>(payload + 2)) +
         std::string(payload, 'x');
}

TEST(ImageProbeTest, ReadsHeadersAndRefusesWhatIsNotOne) {
  // The explicit lengths keep the zero bytes, which would otherwise end the literals. The size
  // bytes read 0x012C = 300 and 0x11 = 17.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string("\0\0\x01\x2c\0\0\0\x11", 8);
  // The two large segments take 65004 bytes each with marker and length. A cut at 70000 therefore
  // falls inside the second, which starts at 65006, and the skip to its end lands past the data.
  const std::string exif_icc = Segment(0xE1, 65000) + Segment(0xE2, 65000) + Segment(0xFE, 10);
  struct Case {
    const char* name;
    std::string bytes;
    ImageDimensions want;
  } cases[] = {
      {"png", png, {300, 17}},
      {"png truncated in IHDR", png.substr(0, 20), {}},
      {"png with a width beyond 2^31", png.substr(0, 16) + std::string("\x80\0\0\0\0\0\0\x11", 8), {}},
      {"gif", std::string("GIF89a\x28\0\x1e\0", 10), {40, 30}},
      {"gif truncated", "GIF87a\x28", {}},
      {"jpeg baseline", Jpeg("", 0xC0, 640, 480), {640, 480}},
      {"jpeg progressive after EXIF, ICC and a comment", Jpeg(exif_icc, 0xC2, 33, 44), {33, 44}},
      {"jpeg with fill bytes", Jpeg("\xFF\xFF\xFF", 0xC1, 5, 6), {5, 6}},
      {"jpeg whose tables come before the frame", Jpeg(Segment(0xC4, 20) + Segment(0xDB, 67), 0xC0, 7, 8), {7, 8}},
      {"jpeg scan before any frame", "\xFF\xD8" + Segment(0xDA, 10), {}},
      {"jpeg segment length below 2", "\xFF\xD8\xFF\xE1" + Be16(1), {}},
      {"jpeg truncated in a segment", Jpeg(exif_icc, 0xC0, 1, 1).substr(0, 70000), {}},
      {"jpeg garbage after SOI", "\xFF\xD8\xFF\xE0" + Be16(4) + "ab" + "nonsense", {}},
      {"webp lossy", std::string("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\x10\x03\0\x9d\x01\x2a\x28\0\x1e\0", 30), {40, 30}},
      {"webp lossless", std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\x24\0\x05\0\0\0\0\0\0", 30), {37, 21}},
      {"webp extended", std::string("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\x10\0\0\0\x27\0\0\x1d\0\0", 30), {40, 30}},
      {"webp unknown chunk", std::string("RIFF\0\0\0\0WEBPVP9 ", 16) + std::string(14, '\0'), {}},
      {"empty", "", {}},
      {"text", "# Not a picture\n", {}},
  };
  for (const Case& c : cases) {
    ImageDimensions got = ProbeBytes(c.bytes);
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.width << "x" << got.height;
  }
}

// Thousands of empty segments cannot keep the probe reading.
TEST(ImageProbeTest, StopsAfterABoundedNumberOfSegments) {
  std::string segments;
  for (int i = 0; i < 5000; ++i) segments += Segment(0xE0, 0);
  size_t reads = 0;
  const std::string bytes = Jpeg(segments, 0xC0, 9, 9);
  ImageDimensions got = ProbeImage([&](int64_t offset, char* buf, size_t n) -> size_t {
    ++reads;
    if (static_cast<size_t>(offset) >= bytes.size()) return 0;
    return bytes.copy(buf, n, static_cast<size_t>(offset));
  });
  // A valid 9 by 9 frame does follow the 5000 segments, so an empty result shows that the walk
  // gave up before reaching it.
  EXPECT_EQ(got, ImageDimensions{});
  // Each segment costs three reads: 0xFF, the marker and the length block. With the limit of 1024
  // segments and the first window that makes 3073, whereas walking all 5000 would take over 15000.
  EXPECT_LT(reads, 5000u);
}

TEST(ImageProbeTest, UnreadableFilesAreZeroByZero) {
  testing::TempDir dir;
  EXPECT_EQ(probeImageDimensions(dir.Path("missing.png")), ImageDimensions{});
  // A folder gives the same answer whether opening it or reading it is what fails.
  EXPECT_EQ(probeImageDimensions(dir.path()), ImageDimensions{});
}

}  // namespace
}  // namespace vq::sync
