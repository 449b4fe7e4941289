#include "server/release_signing.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "protocol/release_manifest.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

// RFC 8032's test key 2 in PKCS #8 form; its public key is 3d4017c3...
constexpr char kKeyPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n";

TEST(SignReleaseFolderTest, SignsTheManifestsExactBytes) {
  testing::TempDir tmp;
  const std::string manifest = R"({"version": "v2.0.0", "binaries": {}})";
  tmp.Write("latest.json", manifest);
  auto public_key = SignReleaseFolder(tmp.path(), kKeyPem);
  ASSERT_OK(public_key);
  EXPECT_EQ(*public_key, "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  auto signature = protocol::ParseReleaseSignature(tmp.Read("latest.json.sig"));
  ASSERT_TRUE(signature.has_value());
  EXPECT_TRUE(platform::Ed25519Verify(*HexDecode(*public_key), manifest, *signature));
  EXPECT_FALSE(platform::Ed25519Verify(*HexDecode(*public_key), manifest + " ", *signature));
}

TEST(SignReleaseFolderTest, RefusesWhatIsNoManifestOrNoKey) {
  struct Case {
    const char* what;
    std::string manifest, key, error_part;
  } cases[] = {
      {"not JSON", "{", kKeyPem, "latest.json is not a release manifest: "},
      {"no version", R"({"binaries": {}})", kKeyPem,
       "latest.json is not a release manifest: it has no version"},
      {"not a key", R"({"version": "v1"})", "secret", "cannot sign: not an Ed25519 private key in PEM form"},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    tmp.Write("latest.json", c.manifest);
    auto r = SignReleaseFolder(tmp.path(), c.key);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().message().find(c.error_part), std::string::npos)
        << c.what << ": " << r.error().message();
    EXPECT_EQ(r.error().message().find("secret"), std::string::npos) << "the key never shows";
    EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), tmp.Path("latest.json.sig"))) << c.what;
  }
}

}  // namespace
}  // namespace vq::server
