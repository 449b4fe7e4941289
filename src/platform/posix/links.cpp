/*
 * Creates and reads symbolic links, with failures reported as Errors.
 */
#include "platform/links.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/posix_error.h"

namespace vq::platform {

Error Symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return PosixError2("symlink", target, link, errno);
  return {};
}

Result<std::string> ReadLink(const std::string& link) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) return PosixError("readlink", link, errno);
  // readlink adds no terminating null and returns the length, so the zero padding is cut off here.
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace vq::platform
