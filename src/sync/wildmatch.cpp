/*
 * Compiles a glob into a flat list of tokens and matches text against it without backtracking.
 * Compile walks the pattern once, handing each "[" that opens a class to ParseClass, which fills a
 * 256-bit set kept beside the tokens; a malformed piece turns the whole glob into one that never
 * matches. Match keeps the set of token positions that are possible after each byte and moves them
 * forward together, so the text matches if the end position is among them after the last byte.
 */
#include "sync/wildmatch.h"

#include <string_view>

namespace vq::sync {

namespace {

constexpr size_t kMalformed = std::string_view::npos;

// Adds to the set rather than replacing it, and leaves it alone for an unknown name. `c | 0x20`
// folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61).
bool AddNamedClass(std::string_view name, std::bitset<256>& set) {
  bool (*test)(int) = nullptr;
  if (name == "alnum") test = [](int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
  else if (name == "alpha") test = [](int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  else if (name == "blank") test = [](int c) { return c == ' ' || c == '\t'; };
  else if (name == "cntrl") test = [](int c) { return c < 0x20 || c == 0x7f; };
  else if (name == "digit") test = [](int c) { return c >= '0' && c <= '9'; };
  else if (name == "graph") test = [](int c) { return c > 0x20 && c < 0x7f; };
  else if (name == "lower") test = [](int c) { return c >= 'a' && c <= 'z'; };
  else if (name == "print") test = [](int c) { return c >= 0x20 && c < 0x7f; };
  else if (name == "punct") {
    test = [](int c) {
      return c > 0x20 && c < 0x7f && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    };
  } else if (name == "space") test = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  else if (name == "upper") test = [](int c) { return c >= 'A' && c <= 'Z'; };
  else if (name == "xdigit") test = [](int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  if (test == nullptr) return false;
  // Bytes from 0x80 up belong to no named class.
  for (int c = 0; c < 0x80; ++c) {
    if (test(c)) set.set(c);
  }
  return true;
}

// Parses the class whose "[" stands just before `i`; returns the position after its "]", or
// kMalformed. A "]" right after the opening (or after "!"/"^") is a member; "a-z" is a range
// unless "-" comes first or last; "\" escapes; "[:name:]" adds a named class, while "[:"
// without a closing ":]" makes "[" an ordinary member.
size_t ParseClass(std::string_view p, size_t i, std::bitset<256>& set) {
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  int prev = -1;  // the last single member, which may start a range
  for (bool first = true;; first = false) {
    if (i >= p.size()) return kMalformed;
    auto c = static_cast<unsigned char>(p[i]);
    // In "[]a]" the first "]" is a member and the second one closes.
    if (c == ']' && !first) {
      ++i;
      break;
    }
    if (c == '\\') {
      if (++i >= p.size()) return kMalformed;
      c = static_cast<unsigned char>(p[i++]);
      set.set(c);
      prev = c;
      continue;
    }
    // A finished range clears `prev`, so in "[a-c-e]" the second "-" is a plain member: the set is
    // a, b, c, "-" and e.
    if (c == '-' && prev >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
      auto high = static_cast<unsigned char>(p[i + 1]);
      i += 2;
      if (high == '\\') {
        if (i >= p.size()) return kMalformed;
        high = static_cast<unsigned char>(p[i++]);
      }
      // A reversed range such as "z-a" adds nothing here, but z is already in from its own turn.
      // `b` is an int so that a range up to 255 ends.
      for (int b = prev; b <= high; ++b) set.set(static_cast<size_t>(b));
      prev = -1;
      continue;
    }
    if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      size_t close = p.find(']', i + 2);
      if (close == std::string_view::npos) return kMalformed;
      // For "[[:digit:]]" i is 1 and close is 9, so the name is the 5 bytes from 3. The bound
      // keeps the one colon of "[:]" from serving as both opener and closer.
      if (close >= i + 3 && p[close - 1] == ':') {
        if (!AddNamedClass(p.substr(i + 2, close - 1 - (i + 2)), set)) return kMalformed;
        i = close + 1;
        prev = -1;
        continue;
      }
    }
    set.set(c);
    prev = c;
    ++i;
  }
  // The flipped set may hold "/"; Match keeps it out for paths.
  if (negate) set.flip();
  return i;
}

}  // namespace

Glob Glob::Compile(std::string_view p, Scope scope) {
  Glob g;
  g.slash_is_special_ = scope == Scope::kPath;
  // git compares the pattern's leading run of plain characters on its own and globs the rest, so
  // a "**" that starts the rest counts as starting a segment even after a letter ("ab**/c").
  const size_t literal_prefix = p.find_first_of("*?[\\");
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      size_t j = i;
      while (j < p.size() && p[j] == '*') ++j;
      const bool segment_start = i == 0 || p[i - 1] == '/' || i == literal_prefix;
      if (scope == Scope::kPath && j - i >= 2 && segment_start) {
        if (j == p.size()) {
          g.tokens_.push_back({Kind::kAnyRun});
          i = j;
          continue;
        }
        // 0 means no slash follows, as in "**a", and the run becomes a plain star; a real position
        // is at least 3.
        size_t after = p[j] == '/' ? j + 1 : (p.substr(j, 2) == "\\/" ? j + 2 : 0);
        if (after != 0) {
          g.tokens_.push_back({Kind::kFolders});
          i = after;
          continue;
        }
      }
      g.tokens_.push_back({Kind::kStar});
      i = j;
    } else if (c == '?') {
      g.tokens_.push_back({Kind::kAny});
      ++i;
    } else if (c == '[') {
      std::bitset<256> set;
      size_t end = ParseClass(p, i + 1, set);
      if (end == kMalformed) return Never();
      g.tokens_.push_back({Kind::kClass, 0, static_cast<uint16_t>(g.sets_.size())});
      g.sets_.push_back(set);
      i = end;
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return Never();
      g.tokens_.push_back({Kind::kByte, static_cast<uint8_t>(p[i + 1])});
      i += 2;
    } else {
      g.tokens_.push_back({Kind::kByte, static_cast<uint8_t>(c)});
      ++i;
    }
  }
  return g;
}

Glob Glob::Never() {
  Glob g;
  g.never_ = true;
  return g;
}

bool Glob::Match(std::string_view text) const {
  if (never_) return false;
  const size_t n = tokens_.size();
  // at[i]: the next token to match is i (n = the whole pattern matched); in[i]: inside the run
  // of the kFolders token i, which may leave only through a "/".
  std::vector<uint8_t> at(n + 1), in(n), next_at(n + 1), next_in(n);
  auto follow_empty = [&](std::vector<uint8_t>& a, std::vector<uint8_t>& r) {
    // One pass from left to right is enough, since an empty step only ever leads to the next
    // token.
    for (size_t i = 0; i < n; ++i) {
      if (!a[i]) continue;
      const Kind k = tokens_[i].kind;
      if (k == Kind::kStar || k == Kind::kAnyRun || k == Kind::kFolders) a[i + 1] = 1;
      if (k == Kind::kFolders) r[i] = 1;
    }
  };
  at[0] = 1;
  follow_empty(at, in);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = !slash_is_special_ || c != '/';
    std::fill(next_at.begin(), next_at.end(), 0);
    std::fill(next_in.begin(), next_in.end(), 0);
    bool alive = false;
    for (size_t i = 0; i < n; ++i) {
      if (at[i]) {
        const Token& t = tokens_[i];
        switch (t.kind) {
          case Kind::kByte:
            if (c == t.byte) next_at[i + 1] = alive = true;
            break;
          case Kind::kAny:
            if (plain) next_at[i + 1] = alive = true;
            break;
          case Kind::kClass:
            if (plain && sets_[t.set].test(c)) next_at[i + 1] = alive = true;
            break;
          case Kind::kStar:
            if (plain) next_at[i] = alive = true;
            break;
          case Kind::kAnyRun:
            next_at[i] = alive = true;
            break;
          // Consumes nothing itself: follow_empty has set in[i] along with at[i], and the run
          // advances below.
          case Kind::kFolders:
            break;
        }
      }
      if (in[i]) {
        next_in[i] = alive = true;
        if (c == '/') next_at[i + 1] = 1;
      }
    }
    // Nothing can revive an empty set of positions; a finished match with text left over does not
    // count as alive.
    if (!alive) return false;
    follow_empty(next_at, next_in);
    at.swap(next_at);
    in.swap(next_in);
  }
  return at[n] != 0;
}

}  // namespace vq::sync
