#include "platform/utf8_chunk.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::platform {
namespace {

TEST(CompleteUtf8PrefixTest, HoldsBackOnlyAnUnfinishedLastCharacter) {
  struct Case {
    std::string bytes;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"plain\n", 6},
      {"caf\xC3\xA9", 5},       // é complete
      {"caf\xC3", 3},           // é waits for its second byte
      {"\xE2\x82\xAC", 3},      // € complete
      {"a\xE2\x82", 1},         // € cut after two of three bytes
      {"a\xE2", 1},             // € cut after one
      {"\xF0\x9F\x8E\xB2", 4},  // a four-byte character, complete
      {"x\xF0\x9F\x8E", 1},     // ... cut after three of four
      {"x\xF0\x9F", 1},
      {"x\xF0", 1},
      // Bytes that no later byte can complete are passed on, to show as replacement marks.
      {"a\x80", 2},             // stray continuation
      {"\x80\x80\x80\x80", 4},  // continuations with no lead in reach
      {"a\xC3\xA9\x80", 4},     // one continuation too many
      {"a\xFF", 2},             // never a lead
      {"a\xC0", 2},             // overlong lead
      {"a\xF5\x80", 3},         // lead above U+10FFFF
      {"\xE2\x82\xC3", 2},      // a lead cut short by another; only the new one waits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteUtf8Prefix(c.bytes), c.want) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace vq::platform
