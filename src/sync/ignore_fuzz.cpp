// Fuzzes the ignore-rule compiler and the glob matcher: any rules file compiles, and matching
// paths built from the same bytes ends, whatever stars and classes the rules hold.
#include <cstdint>
#include <string>
#include <string_view>

#include "sync/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the path to test; the rest are the rules.
  size_t newline = input.find('\n');
  std::string_view path = input.substr(0, newline);
  std::string_view rules = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const vq::sync::IgnoreRules compiled = vq::sync::IgnoreRules::Compile(rules);
  const bool whole = compiled.Ignored(path);
  // A path whose folders are not excluded is decided by itself alone.
  bool folder_excluded = false;
  for (size_t slash = path.find('/'); slash != std::string_view::npos && slash + 1 < path.size();
       slash = path.find('/', slash + 1)) {
    folder_excluded = folder_excluded || compiled.IgnoredHere(path.substr(0, slash + 1));
  }
  if (!folder_excluded && whole != compiled.IgnoredHere(path)) __builtin_trap();
  return 0;
}
