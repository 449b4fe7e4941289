/*
 * Copies argv into strings, without the program name.
 */
#include "platform/args.h"

namespace vq::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0 the range below would run backwards.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vq::platform
