// RulesetCacheFixture: the per-user ruleset cache moved into a temporary folder for one test,
// read by a clock the test sets (now_), its downloads retried without waiting (sleeps_ counts
// the waits); the settings are put back after the test. Header-only; test-thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ruleset/ruleset_cache.h"
#include "testsupport/test_util.h"

namespace vq::testing {

class RulesetCacheFixture : public ::testing::Test {
 protected:
  explicit RulesetCacheFixture(int64_t start) : now_(start) {}

  void SetUp() override {
    saved_ = ruleset::GetCacheSettings();
    ruleset::SetCacheSettings(
        ruleset::CacheSettings{.dir = tmp_.Path("cache"),
                               .nowUnix = [this] { return now_; },
                               .sleep = [this](std::chrono::nanoseconds) { ++sleeps_; }});
  }
  void TearDown() override { ruleset::SetCacheSettings(saved_); }

  TempDir tmp_;
  ruleset::CacheSettings saved_;
  int64_t now_;
  int sleeps_ = 0;
};

}  // namespace vq::testing
