// Glob patterns as gitignore writes them: "?" and "*" (not across "/" when matching whole
// paths), "[...]" classes with ranges, "!"/"^" negation and POSIX names ("[[:digit:]]"), "\"
// escapes, and "**" for any number of folders where it stands as a whole segment ("**/x",
// "x/**", "a/**/b"); elsewhere "**" is a plain "*". Bytes are compared exactly.
//
// A malformed pattern (an unclosed class, an unknown class name, a trailing "\") compiles to
// a glob that matches nothing, which is what git does with it.
//
// Matching simulates the pattern as a small automaton, so its time is linear in the text for
// a given pattern, whatever the stars. Immutable after Compile; thread-safe.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::sync {

class Glob {
 public:
  enum class Scope {
    kPath,      // the text is a path: "*", "?" and classes never match "/"
    kBasename,  // the text is one name without "/"
  };

  static Glob Compile(std::string_view pattern, Scope scope);

  bool Match(std::string_view text) const;

 private:
  enum class Kind : uint8_t {
    kByte,     // one given byte
    kAny,      // "?"
    kClass,    // "[...]"
    kStar,     // "*": any run of bytes other than "/" (any bytes in a basename)
    kAnyRun,   // a trailing "/**" or a lone "**": any run of bytes
    kFolders,  // "**/": nothing, or any run of bytes that ends in "/"
  };
  struct Token {
    Kind kind;
    uint8_t byte = 0;
    uint16_t set = 0;  // index into sets_ for kClass
  };

  static Glob Never();

  bool never_ = false;
  bool slash_is_special_ = true;
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
};

}  // namespace vq::sync
