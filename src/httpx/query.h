// URL query strings as HTML forms encode them (Go's url.Values.Encode): keys in byte order,
// "key=value" pairs joined by "&", a space as "+", and every byte other than letters, digits
// and "-_.~" as %XX. Pure functions; thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vq::httpx {

std::string QueryEscape(std::string_view s);

// The encoded query of `values`, without the leading "?".
std::string EncodeQuery(const std::map<std::string, std::string>& values);

}  // namespace vq::httpx
