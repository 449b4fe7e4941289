/*
 * Both link operations fail at once with an error naming their arguments; neither touches the file
 * system.
 */
#include "platform/links.h"

namespace vq::platform {

Error Symlink(const std::string& target, const std::string& link) {
  return Error::New("symlink " + target + " " + link + ": not supported on Windows");
}

Result<std::string> ReadLink(const std::string& link) {
  return Error::New("readlink " + link + ": not supported on Windows");
}

}  // namespace vq::platform
