/*
 * Makes temporary folders and files for tests through the platform's file system. Errors go to
 * MustSucceed instead of back to the caller, so the methods return plain strings.
 */
#include "testsupport/test_util.h"

#include <cstdlib>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::testing {

TempDir::TempDir() {
  std::string base = platform::TempDir();
  auto& fs = platform::FileSystem::Default();
  for (int i = 0;; ++i) {
    // CreateTemp serves only to find an unused name: the file is removed and a folder made in its
    // place. Another process may take the name in between; Mkdir then fails and the loop tries a
    // new name. The 102nd failure, at i = 101, aborts.
    auto tmp = fs.CreateTemp(base, "vqtest-", "");
    MustSucceed(tmp.error(), "creating temp dir name");
    std::string candidate = (*tmp)->path();
    MustSucceed((*tmp)->Close(), "closing temp file");
    MustSucceed(fs.Remove(candidate), "removing temp file");
    if (fs.Mkdir(candidate, 0700).ok()) {
      path_ = candidate;
      return;
    }
    if (i > 100) std::abort();
  }
}

// A failed removal is ignored, so a leftover folder does not fail the test.
TempDir::~TempDir() { (void)platform::FileSystem::Default().RemoveAll(path_); }

std::string TempDir::Path(std::string_view rel) const {
  return rel.empty() ? path_ : filepath::Join(path_, filepath::FromSlash(rel));
}

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  std::string full = Path(rel);
  auto& fs = platform::FileSystem::Default();
  MustSucceed(fs.MkdirAll(filepath::Dir(full), 0755), "creating test folder");
  MustSucceed(fs.WriteFile(full, content, 0644), "writing test file");
  return full;
}

std::string TempDir::Mkdir(std::string_view rel) const {
  std::string full = Path(rel);
  MustSucceed(platform::FileSystem::Default().MkdirAll(full, 0755), "creating test folder");
  return full;
}

std::string TempDir::Read(std::string_view rel) const {
  auto data = platform::FileSystem::Default().ReadFile(Path(rel));
  MustSucceed(data.error(), "reading test file");
  return *data;
}

std::string BesideTestProgram(std::string_view rel) {
  auto self = platform::ExecutablePath();
  MustSucceed(self.error(), "finding the test program");
  return filepath::Clean(filepath::Join(filepath::Dir(*self), filepath::FromSlash(rel)));
}

}  // namespace vq::testing
