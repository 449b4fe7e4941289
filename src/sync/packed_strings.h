// PackedStrings: the text of many small records kept in one growing byte buffer, each string
// named by an 8-byte reference instead of a heap string of its own. The scan and the loaded
// manifest cache hold tens of thousands of paths and hashes this way; a std::string apiece
// would cost several times their bytes.
//
// A content hash (64 lower-case hexadecimal digits) is kept as its 32 raw bytes and given back
// as the same digits; any other text is kept as it is. References stay valid as the buffer
// grows, and two records may share one reference.
//
// Not thread-safe: one thread adds; readers may share a buffer nobody adds to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vq::sync {

struct PackedRef {
  uint32_t pos = 0;
  uint32_t len = 0;  // kDigest set: 32 raw bytes standing for 64 hexadecimal digits
  bool operator==(const PackedRef&) const = default;
};

class PackedStrings {
 public:
  static constexpr uint32_t kDigest = 0x80000000u;
  // What the buffer holds at most; callers keep below it (a cache file of this size is refused
  // before it is read).
  static constexpr size_t kMaxBytes = 0x7fffffff;

  // Room for `bytes` more without growing; memory the buffer does not touch costs nothing.
  void Reserve(size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }

  // Keeps `s` as it is.
  PackedRef Add(std::string_view s);
  // Keeps `s`, as 32 raw bytes when it is a content hash.
  PackedRef AddHash(std::string_view s);
  // Keeps the 32 raw bytes of a content hash.
  PackedRef AddDigest(const unsigned char (&digest)[32]);

  // The text of `ref`, the digits of a kept hash spelled out.
  std::string Text(PackedRef ref) const;
  void AppendText(std::string& out, PackedRef ref) const;
  // The bytes of a reference that holds plain text (not a digest).
  std::string_view View(PackedRef ref) const { return std::string_view(bytes_).substr(ref.pos, ref.len); }
  bool IsDigest(PackedRef ref) const { return (ref.len & kDigest) != 0; }
  bool Empty(PackedRef ref) const { return ref.len == 0; }
  // Whether `ref` spells `s`.
  bool Equals(PackedRef ref, std::string_view s) const;
  // Whether two references of this buffer spell the same text. Content hashes compare so only
  // when kept with AddHash or AddDigest: text never equals a digest.
  bool Same(PackedRef a, PackedRef b) const;

  // Drops everything added after `size` bytes (references into it become invalid).
  size_t size() const { return bytes_.size(); }
  void Truncate(size_t size) { bytes_.resize(size); }

 private:
  std::string bytes_;
};

// Reads 64 lower-case hexadecimal digits into 32 bytes; false for any other text.
bool ParseDigest(std::string_view hex, unsigned char (&digest)[32]);

}  // namespace vq::sync
