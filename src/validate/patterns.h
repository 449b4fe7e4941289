// Options shared by the regular expressions of the document model. They run in byte (Latin-1)
// mode so that invalid UTF-8 in a document still matches "." and negated classes the way it
// would as U+FFFD, and valid UTF-8 matches exactly as in UTF-8 mode (every class in the patterns
// is ASCII). Thread-safe: the options are built once.
#pragma once

#include <re2/re2.h>

namespace vq::validate {

const re2::RE2::Options& bytePatternOptions();

}  // namespace vq::validate
