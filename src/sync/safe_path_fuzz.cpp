// Fuzzes the path guard. safeJoin takes no file system at all, so a refusal cannot touch the
// disk; what is checked here is that every accepted path, cleaned, is the root or below it,
// under the host's rules and under Windows' rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/path.h"
#include "platform/winpath.h"
#include "sync/safe_path.h"

namespace {

struct Target {
  const vq::sync::PathRules& rules;
  std::string root;
  std::string (*clean)(std::string_view);
};

bool InsideRoot(const std::string& cleaned, const Target& t) {
  return cleaned == t.root || (cleaned.starts_with(t.root) && cleaned[t.root.size()] == t.rules.separator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Target kTargets[] = {
      {vq::sync::HostPathRules(), "/home/u/proj", [](std::string_view p) { return vq::filepath::Clean(p); }},
      {vq::sync::WindowsPathRules(), R"(C:\Users\u\proj)",
       [](std::string_view p) { return vq::winpath::Clean(p); }},
  };
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  for (const Target& t : kTargets) {
    auto joined = vq::sync::safeJoinWith(t.rules, t.root, path);
    if (joined.ok() && !InsideRoot(t.clean(*joined), t)) std::abort();
  }
  auto dir = vq::sync::safeJoinDir("/home/u/proj", path);
  if (dir.ok() && !InsideRoot(vq::filepath::Clean(*dir), kTargets[0])) std::abort();
  return 0;
}
