// The rule every account's e-mail address follows: one "@" with text on both sides, at most 254
// bytes, and no spaces or control characters. Pure; thread-safe.
#pragma once

#include <string_view>

#include "base/error.h"

namespace vq::server {

// An error "invalid e-mail address \"...\"" when `email` breaks the rule.
Error CheckEmail(std::string_view email);

}  // namespace vq::server
