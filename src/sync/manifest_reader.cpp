#include "sync/manifest_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/plain_bytes.h"
#include "base/unicode.h"
#include "sync/position_table.h"

namespace vq::sync {

namespace {

// A pull parser over the file's pieces. Every method returns false to give up.
class Reader {
 public:
  Reader(platform::ReadableFile& file, size_t piece) : file_(file), buffer_(piece, '\0') {}

  const Error& error() const { return error_; }

  bool Manifest(CompactManifest& out) {
    if (!Whitespace() || !Take('{')) return false;
    int64_t version = 0;
    bool seen[3] = {false, false, false};
    bool stale_index = true;
    bool ok = Members([&](std::string_view key) {
      if (key == "version") return Once(seen[0]) && IntOrNull(version);
      if (key == "files") {
        stale_index = true;
        return Once(seen[1]) &&
               List(out.files, [&](CompactManifest::File& e) { return File(out.strings, e); });
      }
      if (key == "serverFiles") {
        if (stale_index) out.IndexFiles();  // so server entries can share the local entries' text
        stale_index = false;
        return Once(seen[2]) &&
               List(out.serverFiles, [&](CompactManifest::Server& e) { return Server(out, e); });
      }
      return false;
    });
    out.Version = cacheVersionFrom(version);
    if (stale_index) out.IndexFiles();
    return ok && Whitespace() && AtEnd();
  }

 private:
  bool File(PackedStrings& strings, CompactManifest::File& e) {
    bool seen[3] = {false, false, false};
    return Members([&](std::string_view key) {
      if (key == "path") return Once(seen[0]) && Text(strings, e.path);
      if (key == "hash") return Once(seen[1]) && Hash(strings, e.hash);
      if (key == "mtime") return Once(seen[2]) && IntOrNull(e.mtime);
      return false;
    });
  }

  // A server entry at the path of a local entry shares its path, and its hash when they agree:
  // after a sync the two lists mostly name the same files with the same content.
  bool Server(CompactManifest& cache, CompactManifest::Server& e) {
    bool seen[5] = {false, false, false, false, false};
    uint32_t local = PositionTable::kNone;
    return Members([&](std::string_view key) {
      PackedStrings& strings = cache.strings;
      if (key == "id") return Once(seen[0]) && Text(strings, e.id);
      if (key == "path") {
        if (!Once(seen[1]) || !StringOrNull(value_)) return false;
        local = cache.FindFileFrom(value_, next_local_);
        e.path = local != PositionTable::kNone ? cache.files[local].path : strings.Add(value_);
        return true;
      }
      if (key == "contentHash") {
        if (!Once(seen[2]) || !StringOrNull(value_)) return false;
        const bool same = local != PositionTable::kNone && strings.Equals(cache.files[local].hash, value_);
        e.hash = same ? cache.files[local].hash : strings.AddHash(value_);
        return true;
      }
      if (key == "sizeBytes") return Once(seen[3]) && IntOrNull(e.size);
      if (key == "rejectionReason") return Once(seen[4]) && Text(strings, e.rejection);
      return false;
    });
  }

  bool Text(PackedStrings& strings, PackedRef& ref) {
    if (!StringOrNull(value_)) return false;
    ref = strings.Add(value_);
    return true;
  }

  bool Hash(PackedStrings& strings, PackedRef& ref) {
    if (!StringOrNull(value_)) return false;
    ref = strings.AddHash(value_);
    return true;
  }

  static bool Once(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  }

  // The members of an object whose "{" was taken, each handed to `member` with the reader at
  // its value.
  template <class Member>
  bool Members(Member&& member) {
    if (!Whitespace()) return false;
    if (Peek() == '}') return Take('}');
    for (;;) {
      if (!String(key_) || !Whitespace() || !Take(':') || !Whitespace() || !member(std::string_view(key_)) ||
          !Whitespace()) {
        return false;
      }
      if (Peek() == '}') return Take('}');
      if (!Take(',') || !Whitespace()) return false;
    }
  }

  // null, or an array of null or objects, each read by `item`.
  template <class T, class Item>
  bool List(std::vector<T>& out, Item&& item) {
    out.clear();
    if (Peek() == 'n') return Null();
    if (!Take('[') || !Whitespace()) return false;
    if (Peek() == ']') return Take(']');
    for (;;) {
      T& value = out.emplace_back();
      if (Peek() == 'n') {
        if (!Null()) return false;
      } else if (!Take('{') || !item(value)) {
        return false;
      }
      if (!Whitespace()) return false;
      if (Peek() == ']') return Take(']');
      if (!Take(',') || !Whitespace()) return false;
    }
  }

  bool StringOrNull(std::string& out) {
    out.clear();
    return Peek() == 'n' ? Null() : String(out);
  }

  bool IntOrNull(int64_t& out) {
    out = 0;
    return Peek() == 'n' ? Null() : Int(out);
  }

  bool Null() { return Take('n') && Take('u') && Take('l') && Take('l'); }

  bool Int(int64_t& out) {
    const bool negative = Peek() == '-';
    if (negative) ++pos_;
    int c = Peek();
    if (c < '0' || c > '9') return false;
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
    int digits = 0;
    while ((c = Peek()) >= '0' && c <= '9') {
      if (digits == 1 && value == 0) return false;  // a leading zero
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (++digits > 19 || value > limit) return false;
      ++pos_;
    }
    if (c == '.' || c == 'e' || c == 'E') return false;
    out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
  }

  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    bool high = false;  // bytes above ASCII, to be checked as UTF-8 at the end
    for (;;) {
      if (pos_ == end_ && !Fill()) return false;
      const char* start = buffer_.data() + pos_;
      const char* stop = buffer_.data() + end_;
      const char* p = SkipPlain(start, stop, high);
      while (p < stop) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) break;
        high = high || c >= 0x80;
        ++p;
      }
      out.append(start, p);
      pos_ += static_cast<size_t>(p - start);
      if (p == stop) continue;
      const char c = *p;
      ++pos_;
      if (c == '"') return !high || ValidUTF8(out);
      if (c != '\\' || !Escape(out)) return false;
    }
  }

  bool Escape(std::string& out) {
    const int c = Next();
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t unit = 0;
    if (!Hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = 0;
      if (Next() != '\\' || Next() != 'u' || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendRune(out, unit);
    return true;
  }

  bool Hex4(char32_t& out) {
    for (int i = 0; i < 4; ++i) {
      const int c = Next();
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      out = out * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // Skips JSON white space; false only when reading fails.
  bool Whitespace() {
    for (;;) {
      while (pos_ < end_) {
        const char c = buffer_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return true;
        ++pos_;
      }
      if (!Fill()) return error_.ok();
    }
  }

  bool Take(char want) {
    if (Peek() != want) return false;
    ++pos_;
    return true;
  }

  // The next byte without taking it, or -1 at the end (or on a read error).
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  int Next() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }

  bool AtEnd() { return Peek() == -1 && error_.ok(); }

  // Reads the next piece; false at the end of the file or on a read error.
  bool Fill() {
    if (done_) return false;
    auto got = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
    if (!got.ok()) {
      error_ = got.error();
      done_ = true;
      return false;
    }
    offset_ += static_cast<int64_t>(*got);
    if (offset_ > static_cast<int64_t>(PackedStrings::kMaxBytes)) return false;  // no cache is this big
    pos_ = 0;
    end_ = *got;
    done_ = end_ < buffer_.size();  // a short read is the end of the file
    return end_ > 0;
  }

  platform::ReadableFile& file_;
  std::string buffer_;
  size_t pos_ = 0, end_ = 0;
  int64_t offset_ = 0;
  bool done_ = false;
  std::string key_, value_;
  uint32_t next_local_ = 0;  // in the local entries: the server list mostly follows their order
  Error error_;
};

// Bytes in memory, read as a file.
class TextFile final : public platform::ReadableFile {
 public:
  explicit TextFile(std::string_view text) : text_(text) {}
  const std::string& path() const override { return path_; }
  Result<size_t> ReadAt(int64_t offset, char* buf, size_t n) override {
    if (offset >= static_cast<int64_t>(text_.size())) return size_t{0};
    return text_.copy(buf, n, static_cast<size_t>(offset));
  }

 private:
  std::string_view text_;
  std::string path_;
};

}  // namespace

int cacheVersionFrom(int64_t version) {
  if (version == cacheVersion || version == 0) return static_cast<int>(version);
  return -1;
}

Result<std::optional<CompactManifest>> ReadCacheFast(platform::ReadableFile& file, size_t piece, size_t size) {
  Reader reader(file, piece);
  CompactManifest cache;
  // The text kept is never more than the file (hashes shrink to half), and room not written to
  // costs no memory here; Windows counts it against its commit limit, hence the cap.
  constexpr size_t kMostReserved = size_t{128} << 20;
  cache.strings.Reserve(std::min(size, kMostReserved));
  const bool ok = reader.Manifest(cache);
  if (!reader.error().ok()) return reader.error();
  if (!ok) return std::optional<CompactManifest>();
  return std::optional<CompactManifest>(std::move(cache));
}

std::optional<CompactManifest> ReadCacheFast(std::string_view text, size_t piece) {
  TextFile file(text);
  return ReadCacheFast(file, piece, text.size()).value_or(std::nullopt);
}

}  // namespace vq::sync
