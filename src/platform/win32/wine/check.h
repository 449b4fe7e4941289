// How the check programs run under Wine report (GoogleTest is not available for the cross
// build): CHECK(cond[, detail]) prints each failed check with its line, and CheckSummary prints
// the outcome and gives the exit status. Header-only; one thread.
#pragma once

#include <cstdio>
#include <string>

namespace vq::wine {

inline int failures = 0;

inline void Check(bool ok, int line, const char* what, const std::string& detail = "") {
  if (ok) return;
  ++failures;
  std::printf("FAIL line %d: %s %s\n", line, what, detail.c_str());
}

// Prints "<name>: ok (0 failed)" or "<name>: FAILED (n failed)"; 0 when every check held.
inline int CheckSummary(const char* name) {
  std::printf("%s: %s (%d failed)\n", name, failures == 0 ? "ok" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace vq::wine

#define CHECK(cond, ...) ::vq::wine::Check((cond), __LINE__, #cond __VA_OPT__(, ) __VA_ARGS__)
