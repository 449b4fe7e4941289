/*
 * Escapes link paths byte by byte and turns the escapes back. EncodeLinkPath cuts a path at its
 * slashes and hands each piece to encodeURIComponentSegment, which asks isUnreserved whether a
 * byte may stay. decodeLinkPath goes over the whole string in one pass without splitting it.
 */
#include "validate/link_path.h"

namespace vq::validate {

namespace {

bool isUnreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string encodeURIComponentSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    // Where char is signed, a byte such as 0xC3 would be negative and c >> 4 would index before
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string EncodeLinkPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (true) {
    std::size_t slash = path.find('/');
    // With no slash left, npos makes substr take the whole rest. Empty segments survive, so "/x/"
    // comes back unchanged.
    out += encodeURIComponentSegment(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> decodeLinkPath(std::string_view path) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // Both digits must lie inside the path: in "a%2", i + 2 equals the size 3, so hi is -1. A
    // valid hi also proves that path[i + 2] exists.
    int hi = i + 2 < path.size() ? hex(path[i + 1]) : -1;
    int lo = hi >= 0 ? hex(path[i + 2]) : -1;
    if (lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace vq::validate
