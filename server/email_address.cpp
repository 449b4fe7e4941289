/*
 * Checks an address in one pass over its shape and one over its bytes.
 */
#include "server/email_address.h"

#include "base/text.h"

namespace vq::server {

Error CheckEmail(std::string_view email) {
  size_t at = email.find('@');
  bool ok = at != std::string_view::npos && at > 0 && at + 1 < email.size() && email.size() <= 254 &&
            email.find('@', at + 1) == std::string_view::npos;
  for (char c : email) {
    // Unsigned, because bytes from 0x80 up can be negative as plain char and would then count as
    // control characters.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) ok = false;
  }
  return ok ? Error() : Errorf("invalid e-mail address {}", Quote(email));
}

}  // namespace vq::server
