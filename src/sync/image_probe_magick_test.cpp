// The image probe against ImageMagick: pictures of every kind the probe knows are made by
// `convert` at test time, and `identify` must report the same size the probe reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "sync/image_probe.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

Result<platform::ProcessResult> Magick(std::vector<std::string> argv) {
  return platform::RunProcess({.argv = std::move(argv), .stdin_mode = platform::Stdio::kNull});
}

TEST(ImageProbeMagickTest, AgreesWithIdentify) {
  testing::TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> options;  // between the canvas and the output file
  } cases[] = {
      {"a.png", {}},
      {"b.png", {"-depth", "16"}},
      {"c.gif", {}},
      {"d.jpg", {"-quality", "80"}},
      {"e.jpg", {"-interlace", "Plane"}},  // progressive
      {"f.jpg", {"-set", "comment", "a note before the frame", "-density", "300"}},
      {"g.webp", {"-quality", "50"}},                        // lossy (VP8)
      {"h.webp", {"-define", "webp:lossless=true"}},         // lossless (VP8L)
      {"i.webp", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"}},  // extended (VP8X)
  };
  const char* sizes[] = {"1x1", "37x21", "640x3", "1025x768"};
  for (const Case& c : cases) {
    for (const char* size : sizes) {
      std::string out = dir.Path(std::string(size) + "-" + c.file);
      std::vector<std::string> make = {"convert", "-size", size, "gradient:red-blue"};
      make.insert(make.end(), c.options.begin(), c.options.end());
      make.push_back(out);
      auto made = Magick(make);
      if (!made.ok()) GTEST_SKIP() << "ImageMagick is not installed: " << made.error().message();
      ASSERT_EQ(made->exit_code, 0) << made->err;
      auto identified = Magick({"identify", "-format", "%w %h", out + "[0]"});
      ASSERT_OK(identified);
      ASSERT_EQ(identified->exit_code, 0) << identified->err;
      ImageDimensions got = probeImageDimensions(out);
      EXPECT_EQ(std::to_string(got.width) + " " + std::to_string(got.height), identified->out) << out;
    }
  }
}

}  // namespace
}  // namespace vq::sync
