// EnvGuard: sets or unsets environment variables for one test and puts the old values back when
// it goes away. For tests (header-only); use it before the test starts threads.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace vq::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // Sets `name` to `value`, or unsets it when `value` is nothing.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, platform::GetEnv(name));
    if (value) {
      platform::SetEnv(name, *value);
    } else {
      platform::UnsetEnv(name);
    }
  }

  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        platform::SetEnv(it->first, *it->second);
      } else {
        platform::UnsetEnv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vq::testing
