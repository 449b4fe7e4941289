// The atomic file write of sync: readers of the target see either its old content or the whole
// new content, never a part, because the data goes to a temporary file beside the target that
// is flushed to stable storage and then renamed over it, and the folder is flushed so that the
// rename itself survives a power cut. Thread-safe as the FileSystem is;
// concurrent writers of one target each replace it whole (the last rename wins).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::fsutil {

// Writes `data` to `path` with permission bits `perm`, replacing any existing file. The error
// names the step that failed; on failure the target keeps its previous content (or stays
// absent) and no temporary file is left behind. The one exception is the last step, flushing
// the folder: when that fails the target already holds the new content.
Error writeFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                      platform::FileSystem& fs = platform::FileSystem::Default());

// Whether `name` (a base name) is that of a temporary file of these writes: "." + the target's
// name + ".tmp" + digits. One is left behind only when the writing program was killed.
bool isAtomicWriteTemporary(std::string_view name);

// writeFileAtomic for a file that must be new: the last rename never replaces anything, and
// fails with an error matching ErrExist (leaving what is there, and no temporary file) when
// something is at `path` by then.
Error writeFileAtomicNew(const std::string& path, std::string_view data, uint32_t perm,
                         platform::FileSystem& fs = platform::FileSystem::Default());

// The same write for content that arrives in pieces (a download): Append the pieces, then
// Commit. Until Commit succeeds the target is untouched; an AtomicFile dropped without a
// successful Commit removes its temporary file. Errors name the steps as writeFileAtomic's do.
// Not shared between threads.
class AtomicFile {
 public:
  // What the last step does with a file already at the target.
  enum class Existing { kReplace, kKeep };
  // Who flushes the folder after the rename: Commit itself, or a caller that writes many files
  // into one folder, flushes it once, and counts none of them as durable before that.
  enum class FolderFlush { kNow, kByCaller };

  static Result<std::unique_ptr<AtomicFile>> Create(
      const std::string& path, platform::FileSystem& fs = platform::FileSystem::Default());
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Error Append(std::string_view data);
  // Flushes and closes the temporary file and sets `perm`, so that Commit only renames: a check
  // of the target made between the two (did the user save it meanwhile?) then holds up to a
  // moment before the rename. Commit does this itself when it was not done.
  Error Prepare(uint32_t perm);
  // Prepares (unless done) and renames the temporary file to the target. With kKeep the
  // rename never replaces anything and fails with an error matching ErrExist ("creating <path>")
  // when something is at the target by then.
  Error Commit(uint32_t perm, Existing existing = Existing::kReplace, FolderFlush flush = FolderFlush::kNow);

 private:
  AtomicFile(std::string path, std::unique_ptr<platform::WritableFile> tmp, platform::FileSystem& fs);
  Error Fail(const Error& cause, const std::string& context);

  std::string path_;
  std::unique_ptr<platform::WritableFile> tmp_;
  std::string tmp_path_;
  platform::FileSystem& fs_;
  bool done_ = false;      // committed, or the temporary file is already gone
  bool prepared_ = false;  // flushed, closed and given its mode
};

}  // namespace vq::fsutil
