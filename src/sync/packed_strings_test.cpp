#include "sync/packed_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

namespace vq::sync {
namespace {

// Every byte value, in every position of the digest, decodes to itself, and a hash kept as its
// bytes reads back as the same digits.
TEST(PackedStringsTest, ContentHashesRoundTripThroughTheirBytes) {
  PackedStrings strings;
  for (int shift = 0; shift < 8; ++shift) {
    std::string hex;
    unsigned char want[32];
    for (int i = 0; i < 32; ++i) {
      want[i] = static_cast<unsigned char>(i * 8 + shift);
      constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[want[i] >> 4];
      hex += kDigits[want[i] & 15];
    }
    SCOPED_TRACE(hex);
    unsigned char got[32];
    ASSERT_TRUE(ParseDigest(hex, got));
    EXPECT_EQ(std::string(got, got + 32), std::string(want, want + 32));
    const PackedRef ref = strings.AddHash(hex);
    EXPECT_TRUE(strings.IsDigest(ref));
    EXPECT_EQ(strings.Text(ref), hex);
    EXPECT_TRUE(strings.Equals(ref, hex));
  }
}

// Anything but 64 lower-case hexadecimal digits is kept as the text it is, wherever the odd
// byte sits: the edges of the digit and letter ranges, capitals, bytes above ASCII.
TEST(PackedStringsTest, OtherTextIsNoDigest) {
  const std::string hash = platform::Sha256Hex("x");
  std::vector<std::string> cases = {"", hash.substr(1), hash + "0", "cached-1"};
  for (size_t at : {0, 1, 15, 16, 17, 31, 32, 47, 48, 62, 63}) {
    for (char odd : {'/', ':', '`', 'g', 'A', 'F', '\0', '\x80', '\xff'}) {
      std::string text = hash;
      text[at] = odd;
      cases.push_back(text);
    }
  }
  PackedStrings strings;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    unsigned char digest[32];
    EXPECT_FALSE(ParseDigest(text, digest));
    const PackedRef ref = strings.AddHash(text);
    EXPECT_FALSE(strings.IsDigest(ref));
    EXPECT_EQ(strings.Text(ref), text);
    EXPECT_TRUE(strings.Equals(ref, text));
    EXPECT_FALSE(strings.Equals(strings.AddHash(hash), text));
  }
}

constexpr std::string_view kHashA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kHashB = "1123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(PackedStringsTest, SameComparesWhatTwoReferencesSpell) {
  PackedStrings strings;
  const PackedRef a = strings.AddHash(kHashA);
  const PackedRef upper = strings.AddHash("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  struct Case {
    PackedRef x, y;
    bool same;
  } cases[] = {
      {a, a, true},
      {a, strings.AddHash(kHashA), true},   // two digests of one hash
      {a, strings.AddHash(kHashB), false},  // digests differing in the first byte
      {upper, strings.Add(std::string(upper.len, 'x')), false},
      {upper, strings.Add("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), true},
      {a, upper, false},  // a digest and text
      {strings.Add("id-1"), strings.Add("id-1"), true},
      {strings.Add("id-1"), strings.Add("id-2"), false},
      {strings.Add(""), PackedRef{}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings.Same(c.x, c.y), c.same) << strings.Text(c.x) << " / " << strings.Text(c.y);
    EXPECT_EQ(strings.Same(c.y, c.x), c.same);
    EXPECT_EQ(strings.Same(c.x, c.y), strings.Text(c.x) == strings.Text(c.y));
  }
}

}  // namespace
}  // namespace vq::sync
