/*
 * Turns an errno value into an Error whose text names the operation, its path or paths and the
 * system's reason, and which matches a general kind where the switch knows one.
 */
#include "platform/posix/posix_error.h"

#include <cerrno>
#include <cstring>

namespace vq::platform {

namespace {

Error FromErrno(std::string message, int err) {
  Error e = Error::New(std::move(message));
  switch (err) {
    // ENOTDIR counts as missing too: "a/b" cannot exist when "a" is a plain file.
    case ENOENT: case ENOTDIR: return e.Matching(ErrNotExist());
    case EEXIST: case ENOTEMPTY: return e.Matching(ErrExist());
    case EACCES: case EPERM: return e.Matching(ErrPermission());
    // Other codes keep their text but match none of the three kinds.
    default: return e;
  }
}

std::string Reason(int err) {
  std::string reason = std::strerror(err);
  // Lower-case the first letter, as system error texts appear inside longer messages.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] + 32);
  return reason;
}

}  // namespace

Error PosixError(std::string_view op, std::string_view path, int err) {
  return FromErrno(std::string(op) + " " + std::string(path) + ": " + Reason(err), err);
}

Error PosixError2(std::string_view op, std::string_view from, std::string_view to, int err) {
  return FromErrno(std::string(op) + " " + std::string(from) + " " + std::string(to) + ": " + Reason(err), err);
}

}  // namespace vq::platform
