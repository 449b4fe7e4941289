// HomeFixture: a GoogleTest fixture that gives each test a fresh home folder (the variable
// platform::kHomeVariable names: HOME, or USERPROFILE on Windows) and working directory inside a
// temporary folder, and puts the process environment back afterwards.
// Not thread-safe: it changes process-wide state.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/env.h"
#include "testsupport/test_util.h"

namespace vq::config {

class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = platform::GetEnv(platform::kHomeVariable);
    saved_dev_api_ = platform::GetEnv("TOMEKEEP_DEV_API");
    saved_wd_ = platform::Getwd().value_or("/");
    home_ = tmp_.Mkdir("home");
    work_ = tmp_.Mkdir("work");
    platform::SetEnv(platform::kHomeVariable, home_);
    platform::UnsetEnv("TOMEKEEP_DEV_API");
    Chdir(work_);
  }

  void TearDown() override {
    Restore(platform::kHomeVariable, saved_home_);
    Restore("TOMEKEEP_DEV_API", saved_dev_api_);
    (void)platform::Chdir(saved_wd_);
  }

  void Chdir(const std::string& dir) { ASSERT_OK(platform::Chdir(dir)); }

  vq::testing::TempDir tmp_;
  std::string home_;
  std::string work_;

 private:
  static void Restore(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      platform::SetEnv(name, *value);
    } else {
      platform::UnsetEnv(name);
    }
  }

  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_dev_api_;
  std::string saved_wd_;
};

}  // namespace vq::config
