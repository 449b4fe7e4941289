// A file compiled into a program (cmake/VqEmbed.cmake): its path relative to the folder it came
// from, with forward slashes, and its bytes, constant data safe to read from any thread.
#pragma once

#include <string_view>

namespace vq {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

}  // namespace vq
