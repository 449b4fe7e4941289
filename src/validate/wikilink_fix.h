// `vq validate --fix` over files: FixProject, FixDir and FixFile send every typed Markdown file
// (one a schema governs, by its own `type:` or its folder's default) through the wikilink repair
// and write each changed document back through a DocumentWriter, which replaces it atomically
// and only while it still holds what was read, so an edit made meanwhile is never lost. A
// document that could not be written is reported as not fixed, never as fixed.
//
// Thread-safety: the functions are independent; the writer is called from the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::validate {

// One repaired line.
struct Fix {
  std::string File;  // root-relative, system separators
  int Line = 0;      // 1-based
  std::string Message;

  // "file:3: fixed: message" (no ":line" when Line is 0).
  std::string String() const;
  bool operator==(const Fix&) const = default;
};

// A document that needed repairs and was left as it is.
struct FixFailure {
  std::string File;  // root-relative, system separators
  Error Reason;

  // "file: not fixed: reason".
  std::string String() const;
};

struct FixResult {
  std::vector<Fix> Fixes;            // walk order, then line order
  std::vector<FixFailure> Failures;  // walk order
};

// The reason of a document that changed on disk between being read and being replaced.
const Error& ErrDocumentChanged();

// Replaces the document at `path`, which held `before` when it was read, with `after`: atomically,
// and only if it still holds `before` (otherwise ErrDocumentChanged, the document untouched).
using DocumentWriter =
    std::function<Error(const std::string& path, std::string_view before, std::string_view after)>;

FixResult FixProject(const std::string& rootDir, const DocumentWriter& write,
                     platform::FileSystem& fs = platform::FileSystem::Default());
FixResult FixDir(const std::string& rootDir, const std::string& dir, const DocumentWriter& write,
                 platform::FileSystem& fs = platform::FileSystem::Default());
FixResult FixFile(const std::string& rootDir, const std::string& filePath, const DocumentWriter& write,
                  platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
