/*
 * Builds the options on the first call and returns that same object ever after.
 */
#include "validate/patterns.h"

namespace vq::validate {

const re2::RE2::Options& bytePatternOptions() {
  static const re2::RE2::Options options = [] {
    re2::RE2::Options o;
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    return o;
  }();
  return options;
}

}  // namespace vq::validate
