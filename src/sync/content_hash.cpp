#include "sync/content_hash.h"

#include <cstring>

#include "platform/crypto.h"
#include "protocol/file_kinds.h"

namespace vq::sync {

namespace {

// Big enough that the per-call cost of reading vanishes beside hashing, small enough to keep
// one per worker without thought.
constexpr size_t kBufferSize = 256 * 1024;

// Turns CR LF into LF in a stream that arrives in pieces: a CR at the end of one piece is held
// back until the next piece (or the end) shows whether an LF follows it.
class LineEndingFilter {
 public:
  template <class Emit>
  void Feed(std::string_view piece, Emit&& emit) {
    if (piece.empty()) return;
    if (held_cr_) {
      held_cr_ = false;
      if (piece.front() != '\n') emit(std::string_view("\r"));
    }
    size_t start = 0;
    for (;;) {
      const void* cr = std::memchr(piece.data() + start, '\r', piece.size() - start);
      if (cr == nullptr) {
        emit(piece.substr(start));
        return;
      }
      size_t at = static_cast<size_t>(static_cast<const char*>(cr) - piece.data());
      if (at + 1 == piece.size()) {
        emit(piece.substr(start, at - start));
        held_cr_ = true;
        return;
      }
      if (piece[at + 1] == '\n') {
        emit(piece.substr(start, at - start));
        start = at + 1;  // the LF starts the next run
      } else {
        emit(piece.substr(start, at + 1 - start));
        start = at + 1;
      }
    }
  }

  template <class Emit>
  void Finish(Emit&& emit) {
    if (held_cr_) emit(std::string_view("\r"));
    held_cr_ = false;
  }

 private:
  bool held_cr_ = false;
};

// Reads the whole file at `path` piece by piece into `sink`, through `buffer`; returns the
// number of bytes read. A link at `path` is refused, never followed: the file was listed as a
// regular file, and a link put in its place could lead out of the project.
template <class Sink>
Result<int64_t> Stream(const std::string& path, platform::FileSystem& fs, std::string& buffer, Sink&& sink) {
  VQ_ASSIGN_OR_RETURN(auto file, fs.OpenReadNoFollow(path));
  int64_t offset = 0;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(size_t got, file->ReadAt(offset, buffer.data(), buffer.size()));
    if (got == 0) break;
    sink(std::string_view(buffer.data(), got));
    offset += static_cast<int64_t>(got);
    if (got < buffer.size()) break;
  }
  return offset;
}

}  // namespace

std::string normalizeLineEndings(std::string bytes) {
  if (bytes.find('\r') == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size());
  auto append = [&](std::string_view run) { out.append(run); };
  LineEndingFilter filter;
  filter.Feed(bytes, append);
  filter.Finish(append);
  return out;
}

ContentHasher::ContentHasher() : buffer_(kBufferSize, '\0') {}

Result<HashAndSize> ContentHasher::Hash(const std::string& path, Bytes bytes, platform::FileSystem& fs) {
  platform::Sha256 sha;
  auto update = [&](std::string_view run) { sha.Update(run); };
  int64_t read = 0;
  if (bytes == Bytes::kAsSynced && protocol::IsMarkdown(path)) {
    LineEndingFilter filter;
    VQ_ASSIGN_OR_RETURN(
        read, Stream(path, fs, buffer_, [&](std::string_view piece) { filter.Feed(piece, update); }));
    filter.Finish(update);
  } else {
    VQ_ASSIGN_OR_RETURN(read, Stream(path, fs, buffer_, update));
  }
  return HashAndSize{sha.FinishHex(), read};
}

Result<HashAndSize> ContentHasher::HashWithSize(const std::string& path, int64_t rawSize,
                                                platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(HashAndSize got, Hash(path, Bytes::kAsSynced, fs));
  if (got.size != rawSize) {
    return Errorf("{} changed while it was being read ({} bytes, then {})", path, rawSize, got.size);
  }
  return got;
}

Result<HashAndSize> hashAndSize(const std::string& path, int64_t rawSize, platform::FileSystem& fs) {
  return ContentHasher().HashWithSize(path, rawSize, fs);
}

Result<std::string> hashFile(const std::string& path, platform::FileSystem& fs) {
  ContentHasher hasher;
  VQ_ASSIGN_OR_RETURN(HashAndSize got, hasher.Hash(path, ContentHasher::Bytes::kRaw, fs));
  return std::move(got.hash);
}

Result<std::string> readForSync(const std::string& path, platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(std::string data, fs.ReadFile(path));
  if (protocol::IsMarkdown(path)) return normalizeLineEndings(std::move(data));
  return data;
}

}  // namespace vq::sync
