/*
 * Checks the encoder and the decoder against tables of exact strings, then runs a few paths
 * through both.
 */
#include "validate/link_path.h"

#include <gtest/gtest.h>

#include <optional>

namespace vq::validate {
namespace {

// The row with a NUL byte passes its length, 3, since a string built from the bare literal would
// end at the NUL.
TEST(EncodeLinkPathTest, EncodesEachSegment) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"old mill/Tavern & Inn.md", "old%20mill/Tavern%20%26%20Inn.md"},
      {"caf\xC3\xA9/\xC3\x89lan.md", "caf%C3%A9/%C3%89lan.md"},
      {"a!b~c*d'e(f)g-h_i.j", "a!b~c*d'e(f)g-h_i.j"},
      {"../maps/x.png", "../maps/x.png"},
      {"100%#?+=:;,@$[]", "100%25%23%3F%2B%3D%3A%3B%2C%40%24%5B%5D"},
      {"a\\b", "a%5Cb"},
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
      {"/abs//x/", "/abs//x/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeLinkPath(c.path), c.want) << c.path;
}

// "%2F" becomes a real slash, so decoding does not keep an escaped slash apart from a separator.
// The refused rows cover a "%" cut off by the end of the path and one followed by other
// characters.
TEST(DecodeLinkPathTest, UndoesPercentEncodingAndRefusesBrokenEscapes) {
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"old%20mill/Tavern%20%26%20Inn.md", "old mill/Tavern & Inn.md"},
      {"caf%C3%a9.md", "caf\xC3\xA9.md"},
      {"a+b%2Fc.md", "a+b/c.md"},
      {"plain/path.md", "plain/path.md"},
      {"%00", std::string(1, '\0')},
      {"", ""},
      {"100%.md", std::nullopt},
      {"a%2", std::nullopt},
      {"a%", std::nullopt},
      {"%zz", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeLinkPath(c.path), c.want) << c.path;
  // Whatever the encoder writes decodes back to the path it was given.
  for (std::string path : {"old mill/Tavern & Inn.md", "100%#?+=:;,@$[]", "caf\xC3\xA9/x y"}) {
    // Holds because the encoder escapes "%" itself, as "%25".
    EXPECT_EQ(decodeLinkPath(EncodeLinkPath(path)), path);
  }
}

}  // namespace
}  // namespace vq::validate
