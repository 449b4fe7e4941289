// The content hash of a synced file: the lower-case hexadecimal SHA-256 of the bytes that stand
// for the file on the server. Markdown documents count with every CR LF pair turned into LF (so
// a document edited on Windows and one edited elsewhere hash alike); every other file counts as
// its raw bytes. Reading streams through a fixed buffer, so any file hashes in constant memory.
//
// Errors name the file. Pure apart from reading through the given FileSystem; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::sync {

// The hash of a folder entry: the SHA-256 of no bytes.
inline constexpr std::string_view folderContentHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct HashAndSize {
  std::string hash;
  int64_t size = 0;
};

// `bytes` with every CR LF pair replaced by LF; a lone CR stays.
std::string normalizeLineEndings(std::string bytes);

// The content hash of the file at `path` (absolute), and `rawSize`, the size the file system
// reported for it, which the caller passes in. Reading a different number of bytes than
// `rawSize` means the file changed under the reader and is an error.
Result<HashAndSize> hashAndSize(const std::string& path, int64_t rawSize,
                                platform::FileSystem& fs = platform::FileSystem::Default());

// The SHA-256 of the raw bytes of the file at `path`, whatever its kind.
Result<std::string> hashFile(const std::string& path,
                             platform::FileSystem& fs = platform::FileSystem::Default());

// The bytes that stand for the file on the server: markdown normalised, other files raw.
Result<std::string> readForSync(const std::string& path,
                                platform::FileSystem& fs = platform::FileSystem::Default());

// Streams files through one reusable buffer; hashAndSize and the others make one per call, the
// scan keeps one per worker. Not shared between threads.
class ContentHasher {
 public:
  enum class Bytes { kAsSynced, kRaw };

  ContentHasher();

  // The hash of the file at `path` and the number of bytes read from it.
  Result<HashAndSize> Hash(const std::string& path, Bytes bytes, platform::FileSystem& fs);

  // hashAndSize through this hasher's buffer.
  Result<HashAndSize> HashWithSize(const std::string& path, int64_t rawSize, platform::FileSystem& fs);

 private:
  std::string buffer_;
};

}  // namespace vq::sync
