// The handler of `vq image attach`: links an image into a section of a markdown document.
// Paths are taken as given, relative to the working directory. Thread-safe as the file system is.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "base/result.h"

namespace vq::cli {

struct ImageAttachArgs {
  std::string md, image, section, alt;
  int64_t level = 2;
};

Error RunImageAttach(const ImageAttachArgs& args, std::ostream& out);

}  // namespace vq::cli
