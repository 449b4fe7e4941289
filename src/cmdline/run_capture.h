// RunCaptured: runs a command line on a tree with its output and error streams captured. For
// tests (header-only). Not thread-safe.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cmdline/command.h"

namespace vq::cmdline {

struct Captured {
  Error err;
  std::string out;
  std::string err_text;
};

inline Captured RunCaptured(Command& root, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  Captured result;
  result.err = root.ExecuteArgs(args);
  result.out = out.str();
  result.err_text = err.str();
  root.SetOut(nullptr);
  root.SetErr(nullptr);
  return result;
}

}  // namespace vq::cmdline
