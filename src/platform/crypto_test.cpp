#include "platform/crypto.h"

#include <gtest/gtest.h>

#include "base/hex.h"

namespace vq::platform {
namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string data;
    std::string want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.data), c.want) << c.data.size();
}

TEST(Sha256Test, PiecewiseUpdatesEqualOneShot) {
  const std::string data = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hash;
  for (std::size_t i = 0; i < data.size(); i += 7) hash.Update(std::string_view(data).substr(i, 7));
  std::string hex = hash.FinishHex();
  EXPECT_EQ(hex, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex, Sha256Hex(data));
}

TEST(HmacSha256Test, MatchesRfc4231Vectors) {
  // Test cases 1, 2 and 6 of RFC 4231 (the last has a key longer than one block).
  EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(ConstantTimeEqualTest, ComparesWholeStrings) {
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
}

TEST(SecureRandomBytesTest, GivesRequestedLengthAndFreshBytes) {
  EXPECT_EQ(SecureRandomBytes(0), "");
  std::string a = SecureRandomBytes(32);
  std::string b = SecureRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);  // equal only with probability 2^-256
}

TEST(Pbkdf2HmacSha256Test, KnownDerivations) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    std::size_t length;
    std::string want;
  } cases[] = {
      {"password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 4096, 32, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // Longer than one block of output, so the second block is derived too.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
      {"", "salt", 1, 32, "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexEncode(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)), c.want) << c.password;
  }
}

// RFC 8032's test 2, with its secret key in the PKCS #8 form that openssl genpkey writes.
constexpr char kRfcKeyPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kRfcPublicHex[] = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr char kRfcSignatureHex[] =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

TEST(Ed25519Test, SignsAsTheRfcVectorAndVerifiesIt) {
  auto signed_ = Ed25519Sign(kRfcKeyPem, "r");
  ASSERT_TRUE(signed_.ok()) << signed_.error().message();
  EXPECT_EQ(HexEncode(signed_->signature), kRfcSignatureHex);
  EXPECT_EQ(HexEncode(signed_->public_key), kRfcPublicHex);
  EXPECT_TRUE(Ed25519Verify(signed_->public_key, "r", signed_->signature));
}

TEST(Ed25519Test, RefusesAnyChangeAndMalformedInput) {
  std::string key = *HexDecode(kRfcPublicHex);
  std::string sig = *HexDecode(kRfcSignatureHex);
  std::string flipped = sig;
  flipped[10] ^= 1;
  std::string other_key = key;
  other_key[0] ^= 1;
  struct Case {
    const char* what;
    std::string key, message, signature;
  } cases[] = {
      {"other message", key, "s", sig},
      {"message with a byte more", key, "r\n", sig},
      {"flipped signature bit", key, "r", flipped},
      {"other key", other_key, "r", sig},
      {"short signature", key, "r", sig.substr(0, 63)},
      {"short key", key.substr(0, 31), "r", sig},
      {"empty signature", key, "r", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(Ed25519Verify(c.key, c.message, c.signature)) << c.what;
}

TEST(Ed25519Test, SigningNeedsAnEd25519PrivateKey) {
  for (std::string_view pem : {std::string_view(""), std::string_view("not a key"),
                               std::string_view("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")}) {
    auto r = Ed25519Sign(pem, "m");
    ASSERT_FALSE(r.ok()) << pem;
    EXPECT_EQ(r.error().message(), "not an Ed25519 private key in PEM form");
  }
}

}  // namespace
}  // namespace vq::platform
