// Shared helpers for the unit and end-to-end tests: status assertions and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::testing {

// Prints the error's message on failure.
inline ::testing::AssertionResult IsOk(const Error& err) {
  if (err.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << err.message();
}
template <class T>
::testing::AssertionResult IsOk(const Result<T>& result) {
  return IsOk(result.error());
}

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative path written with forward slashes.
  std::string Path(std::string_view rel) const;
  // Writes a file (creating its folders) and returns its full path.
  std::string Write(std::string_view rel, std::string_view content) const;
  // Creates a folder (and its parents) and returns its full path.
  std::string Mkdir(std::string_view rel) const;
  std::string Read(std::string_view rel) const;

 private:
  std::string path_;
};

// `rel`, a path relative to the folder of the running test program, made absolute. The build
// compiles paths into the tests in this form: an absolute one would change with the clone's
// folder and make every new clone compile those files again.
std::string BesideTestProgram(std::string_view rel);

}  // namespace vq::testing

#define ASSERT_OK(expr) ASSERT_TRUE(::vq::testing::IsOk(expr))
#define EXPECT_OK(expr) EXPECT_TRUE(::vq::testing::IsOk(expr))
