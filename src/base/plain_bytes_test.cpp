#include "base/plain_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

bool NeedsCare(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Whatever the run's length and wherever the byte that needs care and the bytes above ASCII
// sit in it (inside a block, on a block's edge, in the short tail): the skip passes over plain
// bytes only, never past the first that needs care, tells exactly whether it passed one above
// ASCII, and leaves only a short piece before that byte to the byte-by-byte look.
TEST(SkipPlainTest, StopsAtOrBeforeTheFirstByteThatNeedsCare) {
  const std::string specials[] = {"\"", "\\", std::string(1, '\n'), std::string(1, '\0'),
                                  std::string(1, '\x1f')};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t stop = 0; stop <= length; ++stop) {
      for (const std::string& special : specials) {
        for (int high_at : {-1, 0, 7, 8, 15, 16, 17, 33}) {
          std::string text(length, 'a');
          if (high_at >= 0 && static_cast<size_t>(high_at) < length) text[high_at] = '\xc3';
          if (stop < length) text[stop] = special[0];
          // A space and a tilde are plain: the edges of the control range and of ASCII.
          if (length > 3 && stop != 3 && high_at != 3) text[3] = ' ';
          if (length > 5 && stop != 5 && high_at != 5) text[5] = '~';
          SCOPED_TRACE("length " + std::to_string(length) + " stop " + std::to_string(stop) + " high " +
                       std::to_string(high_at));
          const char* begin = text.data();
          const char* end = begin + text.size();
          bool high = false;
          const char* got = SkipPlain(begin, end, high);
          const size_t skipped = static_cast<size_t>(got - begin);
          ASSERT_LE(skipped, stop);
          bool passed_high = false;
          for (size_t i = 0; i < skipped; ++i) {
            ASSERT_FALSE(NeedsCare(static_cast<unsigned char>(text[i]))) << i;
            passed_high = passed_high || static_cast<unsigned char>(text[i]) >= 0x80;
          }
          EXPECT_EQ(high, passed_high);
          EXPECT_LT(stop - skipped, 8u);
        }
      }
    }
  }
}

TEST(SkipPlainTest, KeepsAHighByteSeenBefore) {
  const std::string text = "plain ascii only, long enough for a few blocks";
  bool high = true;
  SkipPlain(text.data(), text.data() + text.size(), high);
  EXPECT_TRUE(high);
}

}  // namespace
}  // namespace vq
