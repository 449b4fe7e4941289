#include "sync/atomic_write.h"

#include <memory>

#include "platform/path.h"

namespace vq::sync {

namespace {

// The part of the target's name that the temporary name repeats. File names stop at 255 bytes
// (255 UTF-16 units on Windows), so a long name is cut, at a character boundary, to leave room
// for the dot, ".tmp" and the random digits; the digits keep temporary names apart.
std::string TempPrefix(const std::string& path) {
  constexpr std::size_t kMaxBaseBytes = 200;
  std::string base = filepath::Base(path);
  if (base.size() > kMaxBaseBytes) {
    std::size_t cut = kMaxBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  // Appended piecewise: GCC 12 at -O3 reports a false -Wrestrict for "." + base + ".tmp".
  std::string prefix = ".";
  prefix.append(base).append(".tmp");
  return prefix;
}

enum class Existing { kReplace, kKeep };

Error WriteAtomic(const std::string& path, std::string_view data, uint32_t perm, platform::FileSystem& fs,
                  Existing existing) {
  // A dot name beside the target: same file system for the rename, hidden from scans.
  auto created = fs.CreateTemp(filepath::Dir(path), TempPrefix(path), "");
  if (!created.ok()) return Error::Wrap(created.error(), "creating temp file for " + path);
  std::unique_ptr<platform::WritableFile> tmp = std::move(*created);
  const std::string tmp_path = tmp->path();

  auto fail = [&](const Error& cause, const std::string& context) {
    (void)tmp->Close();
    (void)fs.Remove(tmp_path);
    return Error::Wrap(cause, context);
  };
  if (Error err = tmp->Append(data); !err.ok()) return fail(err, "writing " + path);
  if (Error err = tmp->Sync(); !err.ok()) return fail(err, "syncing " + path);
  if (Error err = tmp->Close(); !err.ok()) return fail(err, "closing temp file for " + path);
  if (Error err = fs.Chmod(tmp_path, perm); !err.ok()) return fail(err, "setting mode on " + path);
  if (existing == Existing::kReplace) {
    if (Error err = fs.Rename(tmp_path, path); !err.ok()) return fail(err, "replacing " + path);
  } else if (Error err = fs.RenameNoReplace(tmp_path, path); !err.ok()) {
    return fail(err, "creating " + path);
  }
  // Until the folder is flushed, a power cut could undo the rename. The new content is already
  // in place when this fails; the error still says the write is not known to be durable.
  return Error::Wrap(fs.SyncDir(filepath::Dir(path)), "syncing folder of " + path);
}

}  // namespace

Error writeFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                      platform::FileSystem& fs) {
  return WriteAtomic(path, data, perm, fs, Existing::kReplace);
}

Error writeFileAtomicNew(const std::string& path, std::string_view data, uint32_t perm,
                         platform::FileSystem& fs) {
  return WriteAtomic(path, data, perm, fs, Existing::kKeep);
}

}  // namespace vq::sync
