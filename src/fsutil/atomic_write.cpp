#include "fsutil/atomic_write.h"

#include <algorithm>
#include <memory>

#include "platform/path.h"

namespace vq::fsutil {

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

}  // namespace

bool isAtomicWriteTemporary(std::string_view name) {
  const std::size_t tmp = name.rfind(".tmp");
  if (!name.starts_with('.') || tmp == std::string_view::npos || tmp < 2) return false;
  const std::string_view digits = name.substr(tmp + 4);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::unique_ptr<AtomicFile>> AtomicFile::Create(const std::string& path, platform::FileSystem& fs) {
  // A dot name beside the target: same file system for the rename, hidden from scans.
  auto created = fs.CreateTemp(filepath::Dir(path), TempPrefix(path), "");
  if (!created.ok()) return Error::Wrap(created.error(), "creating temp file for " + path);
  return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(*created), fs));
}

AtomicFile::AtomicFile(std::string path, std::unique_ptr<platform::WritableFile> tmp,
                       platform::FileSystem& fs)
    : path_(std::move(path)), tmp_(std::move(tmp)), tmp_path_(tmp_->path()), fs_(fs) {}

AtomicFile::~AtomicFile() {
  if (done_) return;
  (void)tmp_->Close();
  (void)fs_.Remove(tmp_path_);
}

Error AtomicFile::Fail(const Error& cause, const std::string& context) {
  (void)tmp_->Close();
  (void)fs_.Remove(tmp_path_);
  done_ = true;
  return Error::Wrap(cause, context);
}

Error AtomicFile::Append(std::string_view data) {
  if (done_) return Errorf("writing {}: the write was already ended", path_);
  if (Error err = tmp_->Append(data); !err.ok()) return Fail(err, "writing " + path_);
  return {};
}

Error AtomicFile::Prepare(uint32_t perm) {
  if (done_) return Errorf("replacing {}: the write was already ended", path_);
  if (prepared_) return {};
  if (Error err = tmp_->Sync(); !err.ok()) return Fail(err, "syncing " + path_);
  if (Error err = tmp_->Close(); !err.ok()) return Fail(err, "closing temp file for " + path_);
  if (Error err = fs_.Chmod(tmp_path_, perm); !err.ok()) return Fail(err, "setting mode on " + path_);
  prepared_ = true;
  return {};
}

Error AtomicFile::Commit(uint32_t perm, Existing existing, FolderFlush flush) {
  VQ_TRY(Prepare(perm));
  if (existing == Existing::kReplace) {
    if (Error err = fs_.Rename(tmp_path_, path_); !err.ok()) return Fail(err, "replacing " + path_);
  } else if (Error err = fs_.RenameNoReplace(tmp_path_, path_); !err.ok()) {
    return Fail(err, "creating " + path_);
  }
  done_ = true;
  if (flush == FolderFlush::kByCaller) return {};
  // Until the folder is flushed, a power cut could undo the rename. The new content is already
  // in place when this fails; the error still says the write is not known to be durable.
  return Error::Wrap(fs_.SyncDir(filepath::Dir(path_)), "syncing folder of " + path_);
}

namespace {

Error WriteWhole(const std::string& path, std::string_view data, uint32_t perm, platform::FileSystem& fs,
                 AtomicFile::Existing existing) {
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<AtomicFile> file, AtomicFile::Create(path, fs));
  VQ_TRY(file->Append(data));
  return file->Commit(perm, existing);
}

}  // namespace

Error writeFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                      platform::FileSystem& fs) {
  return WriteWhole(path, data, perm, fs, AtomicFile::Existing::kReplace);
}

Error writeFileAtomicNew(const std::string& path, std::string_view data, uint32_t perm,
                         platform::FileSystem& fs) {
  return WriteWhole(path, data, perm, fs, AtomicFile::Existing::kKeep);
}

}  // namespace vq::fsutil
