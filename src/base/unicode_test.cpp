/*
 * Checks the decoding, folding and trimming helpers on hex-escaped byte strings, chiefly
 * multi-byte and invalid ones, where working byte by byte or on ASCII alone would give another
 * result.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(UnicodeTest, EqualFoldUsesSimpleCaseFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Library", "library", true},
      {"LIBRARY", "library", true},
      {"k", "\xE2\x84\xAA", true},                  // Kelvin sign
      {"\xCE\xA3", "\xCF\x82", true},               // capital sigma and final sigma
      {"\xC3\x9F", "ss", false},                    // sharp s only folds fully
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},
      {"npc", "npcs", false},
      {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(UnicodeTest, ToLowerAndTrimSpace) {
  EXPECT_EQ(ToLower("Library/NPCs/Gr\xC3\x96K.md"), "library/npcs/gr\xC3\xB6k.md");
  EXPECT_EQ(ToLower("A\xff"), "a\xEF\xBF\xBD");
  // E3 80 80 is the ideographic space and C2 A0 the no-break space, so trimming has to decode
  // runes at both ends; the blank between x and y stays.
  EXPECT_EQ(TrimSpace(" \t\xE3\x80\x80 x y\xC2\xA0\n"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
}

TEST(UnicodeTest, DecodeRejectsOverlongAndSurrogates) {
  EXPECT_EQ(DecodeRune("\xC0\x80").width, 1u);
  EXPECT_EQ(DecodeRune("\xED\xA0\x80").rune, kRuneError);
  // These bytes would encode U+110000, one past the last code point.
  EXPECT_EQ(DecodeRune("\xF4\x90\x80\x80").width, 1u);
  EXPECT_EQ(DecodeRune("\xF0\x9F\x90\x89").rune, char32_t{0x1F409});
  EXPECT_TRUE(ValidUTF8("h\xC3\xA9llo"));
  EXPECT_FALSE(ValidUTF8("h\xC3"));
}

}  // namespace
}  // namespace vq
