// Image attach: puts a link to an image file into a named section of a markdown document,
// replacing that section's body when the section exists and appending a new section when it
// does not. The image itself is never touched; the document is rewritten whole or not at all.
// Thread-safe as the file system is.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::image {

struct AttachRequest {
  std::string MarkdownPath;
  std::string ImagePath;
  std::string Section;  // heading text
  std::string Alt;      // may be empty: the document's first H1, else the section name
  int Level = 0;        // heading level of a new section, 1 to 6; 0 means 2
};

// Returns whether the document changed (false when it already held exactly the result).
Result<bool> Attach(const AttachRequest& req, platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::image
