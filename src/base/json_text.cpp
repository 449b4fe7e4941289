/*
 * Appends compact JSON to a string and parses JSON with a cursor, going through a document only to
 * write a string that is not valid UTF-8. The writer keeps its punctuation right with need_comma_
 * alone: a value or opening bracket first writes any pending comma, and a key clears the flag so
 * that its value follows the colon. The reader moves p_ towards end_; after a false return the
 * cursor may have moved and the output may be half filled, so neither can be used further. Both
 * sides run over ordinary string bytes with SkipPlain.
 */
#include "base/json_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/json.h"
#include "base/plain_bytes.h"
#include "base/unicode.h"

namespace vq {

// Every byte before the returned position may stand unescaped in a JSON string. `high` is set when
// one of those bytes is 0x80 or above, and is never cleared here. The position can fall short of
// the first special byte, because the word loop stops at the start of its eight bytes and a
// shorter tail is not examined; callers finish byte by byte with Plain.
const char* SkipPlain(const char* p, const char* end, bool& high) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has SSE2 (every x86-64 does), stopping right at
  // the first byte that needs care.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The unsigned minimum with 0x1f equals x only for bytes up to 0x1f, so bytes from 0x80 up do
    // not pass for control characters.
    const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(x, control), x);
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), below_space);
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(special));
    const auto top = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (stop != 0) {
      const int at = std::countr_zero(stop);
      // Only bytes before the stop count: with the special byte at index 3 the mask is binary 111,
      // and at index 0 it is empty.
      high = high || (top & ((1u << at) - 1)) != 0;
      return p + at;
    }
    high = high || top != 0;
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // Subtracting one makes a zero byte borrow and sets its top bit, while ~v drops bytes whose top
  // bit was set already. A borrow can also mark a neighbour of a zero byte, so the result tells
  // whether there is one, not where.
  auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  uint64_t highs = 0;
  while (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
    // XOR with a repeated character turns each match into a zero byte. The word is left
    // unconsumed, since the exact place of the special byte is not known.
    if ((has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\')) | below_space) != 0) break;
    highs |= x & kHighs;
    p += 8;
  }
  high = high || highs != 0;
  return p;
}

namespace {

// Bytes a string may hold as they are: not '"', '\\' or a control character.
bool Plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// Gives 0 to 15 for a digit in either letter case, and -1 for any other byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Writer ----

void JsonTextWriter::Separate() {
  // The flag is left as it is; each caller sets it afterwards for what comes next.
  if (need_comma_) out_.push_back(',');
}

void JsonTextWriter::BeginObject() {
  Separate();
  out_.push_back('{');
  need_comma_ = false;
}

void JsonTextWriter::EndObject() {
  out_.push_back('}');
  // The closed object is itself a member or element of whatever holds it, so a sibling after it
  // needs a comma.
  need_comma_ = true;
}

void JsonTextWriter::BeginArray() {
  Separate();
  out_.push_back('[');
  need_comma_ = false;
}

void JsonTextWriter::EndArray() {
  out_.push_back(']');
  need_comma_ = true;
}

// Going through Value gives the key its escapes and the comma before it. Clearing the flag
// afterwards keeps a comma from landing between the colon and the value.
void JsonTextWriter::Key(std::string_view key) {
  Value(key);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonTextWriter::Value(std::string_view text) {
  Separate();
  need_comma_ = true;
  bool high = false;
  const char* p = text.data();
  const char* end = p + text.size();
  // Taken after Separate, so the fallback below cuts off only this string's partial text and keeps
  // the comma before it.
  const size_t start = out_.size();
  bool checked = false;
  out_.push_back('"');
  while (p != end) {
    const char* run = SkipPlain(p, end, high);
    while (run != end && Plain(static_cast<unsigned char>(*run))) {
      high = high || static_cast<unsigned char>(*run) >= 0x80;
      ++run;
    }
    // The check covers the whole text, not just this run, so once is enough; pure ASCII never pays
    // for it.
    if (high && !checked) {
      // Text that is not valid UTF-8 is the document writer's, replacement characters and all.
      checked = true;
      if (!ValidUTF8(text)) {
        out_.resize(start);
        out_ += Marshal(Json(text));
        return;
      }
    }
    out_.append(p, run);
    p = run;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0xF]);
      }
    }
  }
  out_.push_back('"');
}

void JsonTextWriter::Value(int64_t number) {
  Separate();
  need_comma_ = true;
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out_.append(buffer, end);
}

void JsonTextWriter::Value(bool flag) {
  Separate();
  need_comma_ = true;
  out_ += flag ? "true" : "false";
}

void JsonTextWriter::Null() {
  Separate();
  need_comma_ = true;
  out_ += "null";
}

void JsonTextWriter::Raw(std::string_view json) {
  Separate();
  need_comma_ = true;
  out_.append(json);
}

// `items` already holds the commas between its elements, so one Raw supplies the whole content.
void WriteJsonText(JsonTextWriter& w, const EncodedJsonList& list) {
  if (list.items.empty()) return w.Null();
  w.BeginArray();
  w.Raw(list.items);
  w.EndArray();
}

// std::map iterates in key order, so equal maps give the same text.
void JsonTextWriter::Value(const std::map<std::string, std::string>& map) {
  BeginObject();
  for (const auto& [key, value] : map) {
    Key(key);
    Value(value);
  }
  EndObject();
}

// ---- Reader ----

void JsonTextReader::Space() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

bool JsonTextReader::AtEnd() {
  Space();
  return p_ == end_;
}

// The length test keeps memcmp inside the text. What follows the word is not looked at: nullx
// passes here and fails when the caller next wants a comma, a closing bracket or the end.
bool JsonTextReader::Literal(std::string_view word) {
  if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
    return false;
  p_ += word.size();
  return true;
}

// Callers skip white space first. The cursor stays put when there is no null.
bool JsonTextReader::TakeNull() { return p_ != end_ && *p_ == 'n' && Literal("null"); }

// Copies plain runs whole and decodes the escapes between them. Fails on a missing closing quote,
// a raw control character, an unknown escape or an unpaired surrogate.
bool JsonTextReader::String(std::string& out) {
  out.clear();
  if (p_ == end_ || *p_ != '"') return false;
  ++p_;
  bool high = false;
  for (;;) {
    const char* run = SkipPlain(p_, end_, high);
    while (run != end_ && Plain(static_cast<unsigned char>(*run))) {
      high = high || static_cast<unsigned char>(*run) >= 0x80;
      ++run;
    }
    out.append(p_, run);
    p_ = run;
    if (p_ == end_) return false;
    const char c = *p_++;
    if (c == '"') break;
    if (c != '\\' || p_ == end_) return false;  // a raw control character
    const char e = *p_++;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        // Reads four hex digits and moves the cursor only when all four are good. The -1 it gives
        // otherwise fails both range checks below.
        auto unit = [&]() -> int {
          if (end_ - p_ < 4) return -1;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = HexDigit(p_[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
          }
          p_ += 4;
          return v;
        };
        int first = unit();
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
        char32_t rune = static_cast<char32_t>(first);
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          int second = unit();
          if (second < 0xDC00 || second > 0xDFFF) return false;
          // A pair carries ten bits in each half: D83D and DE00 give 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          rune = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
                 (static_cast<char32_t>(second) - 0xDC00);
        }
        AppendRune(out, rune);
        break;
      }
      default:
        return false;
    }
  }
  // Escapes always give valid UTF-8, so only raw bytes above ASCII need the check.
  return !high || ValidUTF8(out);
}

// The key views either the text or scratch_, and reading or skipping a later value may overwrite
// scratch_. Members therefore looks up the index before it touches the value.
bool JsonTextReader::Key(std::string_view& key) {
  if (p_ == end_ || *p_ != '"') return false;
  // A key without escapes or bytes above ASCII is used where it stands.
  const char* start = p_ + 1;
  const char* q = start;
  while (q != end_ && Plain(static_cast<unsigned char>(*q)) && static_cast<unsigned char>(*q) < 0x80) ++q;
  if (q != end_ && *q == '"') {
    key = std::string_view(start, static_cast<size_t>(q - start));
    p_ = q + 1;
  } else {
    // The quick scan moved only q, so p_ still stands on the opening quote, where String has to
    // begin.
    if (!String(scratch_)) return false;
    key = scratch_;
  }
  Space();
  if (p_ == end_ || *p_ != ':') return false;
  ++p_;
  Space();
  return true;
}

int JsonTextReader::FieldIndex(std::string_view key, const std::string_view* keys, size_t count,
                               uint32_t& seen) {
  // Exact matches are tried against all keys before letter case is ignored, so fields whose names
  // differ only in case each find their own.
  for (size_t i = 0; i < count; ++i) {
    if (key != keys[i]) continue;
    // Bit i records that field i was read. The shift needs i below 32, which holds because Members
    // refuses a larger count.
    const uint32_t bit = uint32_t{1} << i;
    if ((seen & bit) != 0) return -2;
    seen |= bit;
    return static_cast<int>(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (EqualFold(key, keys[i])) return -2;
  }
  return -1;
}

bool JsonTextReader::Value(std::string& out) {
  Space();
  if (TakeNull()) {
    out.clear();
    return true;
  }
  return String(out);
}

bool JsonTextReader::Value(int64_t& out) {
  out = 0;
  Space();
  if (TakeNull()) return true;
  const bool negative = p_ != end_ && *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
  if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return false;  // a leading zero
  uint64_t magnitude = 0;
  const char* start = p_;
  auto [next, ec] = std::from_chars(p_, end_, magnitude);
  if (ec != std::errc() || next == start) return false;
  p_ = next;
  // For 1.5 or 1e3 only the 1 has been consumed here, so accepting it would give a wrong number.
  if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive. The magnitude 9223372036854775808
  // does not fit in int64_t, so it cannot be converted and then negated like the others.
  if (negative) {
    if (magnitude > kMax + 1) return false;
    out = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool JsonTextReader::Value(bool& out) {
  out = false;
  Space();
  if (TakeNull()) return true;
  if (p_ != end_ && *p_ == 'f') return Literal("false");
  // Set before the word is checked, so the value counts only when the call returns true.
  out = true;
  return p_ != end_ && *p_ == 't' && Literal("true");
}

bool JsonTextReader::Value(std::map<std::string, std::string>& out) {
  out.clear();
  Space();
  if (TakeNull()) return true;
  if (p_ == end_ || *p_ != '{') return false;
  ++p_;
  Space();
  if (p_ != end_ && *p_ == '}') {
    ++p_;
    return true;
  }
  std::string key;
  for (;;) {
    if (!String(key)) return false;
    Space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    // The key is copied into the map, which lets the next member reuse the same buffer.
    auto [it, inserted] = out.try_emplace(key);
    if (!inserted || !Value(it->second)) return false;  // a key given twice is the general decoder's
    Space();
    if (p_ == end_) return false;
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    if (*p_ != ',') return false;
    ++p_;
    Space();
  }
}

// Follows the JSON number grammar without computing a value, so numbers of any size pass. A
// leading 0 is taken alone: in 012 the cursor stops at the 1, where the caller finds no comma or
// closing bracket and gives up.
bool JsonTextReader::SkipNumber() {
  if (p_ != end_ && *p_ == '-') ++p_;
  auto digits = [&] {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  };
  if (p_ == end_) return false;
  if (*p_ == '0') {
    ++p_;
  } else if (!digits()) {
    return false;
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!digits()) return false;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return false;
  }
  return true;
}

// Skipped values are still parsed, strings and escapes included, so malformed text inside an
// unknown member makes the reader give up. Members starts at depth 0 and each nesting level adds
// one; the limit bounds the recursion.
bool JsonTextReader::SkipValue(int depth) {
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return false;
  Space();
  if (p_ == end_) return false;
  switch (*p_) {
    case '"':
      return String(scratch_);
    case '{': {
      // Keys of a skipped object may repeat or differ only in letter case: nothing is read.
      ++p_;
      Space();
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      for (;;) {
        if (!String(scratch_)) return false;
        Space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        if (!SkipValue(depth + 1)) return false;
        Space();
        if (p_ == end_) return false;
        if (*p_ == '}') {
          ++p_;
          return true;
        }
        if (*p_ != ',') return false;
        ++p_;
        Space();
      }
    }
    case '[':
      // Elements leaves white space after a comma to the item reader, and SkipValue begins by
      // skipping it.
      return Elements([&] { return SkipValue(depth + 1); });
    case 't':
      return Literal("true");
    case 'f':
      return Literal("false");
    case 'n':
      return Literal("null");
    default:
      return SkipNumber();
  }
}

}  // namespace vq
