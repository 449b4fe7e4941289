// ShellQuote: a word quoted for /bin/sh, for the child processes the run starts through a shell
// so that their output goes to a file.
#pragma once

#include <string>

namespace vq::converge {

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vq::converge
