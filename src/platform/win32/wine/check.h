// The checks of the programs run under Wine (GoogleTest is not available for the cross build):
// CHECK prints each failed condition with its line; Failures counts them. Single-threaded.
#pragma once

#include <cstdio>
#include <string>

namespace vq::wine {

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline void Check(bool ok, int line, const char* what, const std::string& detail = "") {
  if (ok) return;
  ++Failures();
  std::printf("FAIL line %d: %s %s\n", line, what, detail.c_str());
}

}  // namespace vq::wine

#define CHECK(cond, ...) ::vq::wine::Check((cond), __LINE__, #cond __VA_OPT__(, ) __VA_ARGS__)
