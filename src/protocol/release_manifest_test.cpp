/*
 * Checks address resolution, lenient manifest decoding and the length rule for signatures. The
 * tests are independent and work on literal text, without files or network.
 */
#include "protocol/release_manifest.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "testsupport/test_util.h"

namespace vq::protocol {
namespace {

TEST(ResolveReference, ResolvesAgainstTheManifestAddress) {
  const std::string base = "http://127.0.0.1:3000/downloads/latest/latest.json";
  struct Case {
    const char* ref;
    const char* want;
  };
  for (const Case& c : {
           // The first two cases replace only the file name after the base's last slash, the next
           // keeps the origin, and "//" keeps just "http:". An upper-case scheme counts as a
           // scheme, and an empty reference stays empty.
           Case{"vq.exe", "http://127.0.0.1:3000/downloads/latest/vq.exe"},
           Case{"v2/vq.exe", "http://127.0.0.1:3000/downloads/latest/v2/vq.exe"},
           Case{"/mirror/vq.exe", "http://127.0.0.1:3000/mirror/vq.exe"},
           Case{"//cdn.example.com/vq.exe", "http://cdn.example.com/vq.exe"},
           Case{"https://example.com/vq.exe", "https://example.com/vq.exe"},
           Case{"HTTP://example.com/vq.exe", "HTTP://example.com/vq.exe"},
           Case{"", ""},
       }) {
    EXPECT_EQ(ResolveReference(base, c.ref), c.want) << c.ref;
  }
}

TEST(ReleaseManifestTest, ReadsVersionAndBinaries) {
  auto m = ParseReleaseManifest(R"({"version": "v1.2.0", "notes": "ignored",
      "binaries": {"linux-amd64": {"url": "vq", "sha256": "ab"}, "linux-amd64-app": {"url": "tomekeep"}}})");
  ASSERT_OK(m);
  EXPECT_EQ(m->Version, "v1.2.0");
  ASSERT_EQ(m->Binaries.size(), 2u);
  EXPECT_EQ(m->Binaries["linux-amd64"].URL, "vq");
  EXPECT_EQ(m->Binaries["linux-amd64"].SHA256, "ab");
  EXPECT_EQ(m->Binaries["linux-amd64-app"].SHA256, "");

  // A number as version, a list as binaries, a wrong type inside one entry, and text that is not
  // JSON.
  for (std::string_view bad :
       {R"({"version": 3})", R"({"binaries": []})", R"({"binaries": {"x": {"url": 1}}})", "not json"}) {
    EXPECT_FALSE(ParseReleaseManifest(bad).ok()) << bad;
  }
}

TEST(ReleaseSignatureTest, SixtyFourBytesInHex) {
  const std::string hex(128, 'a');
  EXPECT_EQ(ParseReleaseSignature(hex + "\n"), HexDecode(hex));
  // Still valid hex, but 126 digits make 63 bytes; the next line tries 65.
  EXPECT_EQ(ParseReleaseSignature(hex.substr(2)), std::nullopt);
  EXPECT_EQ(ParseReleaseSignature(hex + "00"), std::nullopt);
  EXPECT_EQ(ParseReleaseSignature(""), std::nullopt);
}

}  // namespace
}  // namespace vq::protocol
