/*
 * Keeps byte strings as files named by their SHA-256, in folders named by the hash's first two
 * digits. A write goes through a Writer: Append fills a file in tmp and feeds the hash, Flush
 * makes the bytes durable and fixes the name, Place renames the file to where PathOf points, and
 * the touched folders are flushed last. Commit takes one writer through these steps, while
 * PutMissing takes many through them one step at a time.
 */
#include "server/blob_store.h"

#include <set>
#include <unordered_set>

#include "platform/path.h"

namespace vq::server {

namespace {

// Flushes in flight at once, beside the caller's: about the most a batch of documents needs.
constexpr size_t kFlushers = 31;

}  // namespace

// Upper-case digits are refused, so each content has a single valid name, and no dot or separator
// can reach a path.
bool IsContentHash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::unique_ptr<BlobStore>> BlobStore::Open(std::string dir, platform::FileSystem& fs) {
  // Creating tmp creates the store's folder too. Keeping tmp inside it lets a finished file be
  // renamed into place instead of copied.
  VQ_TRY(Error::Wrap(fs.MkdirAll(filepath::Join(dir, "tmp"), 0700), "blob store"));
  return std::unique_ptr<BlobStore>(new BlobStore(std::move(dir), fs, kFlushers));
}

// A hash beginning abcd gives dir_/ab/abcd... and is not checked here, so Has, Read and Remove
// check it first.
std::string BlobStore::PathOf(const std::string& hash) const {
  return filepath::Join({dir_, std::string_view(hash).substr(0, 2), hash});
}

Result<bool> BlobStore::Has(const std::string& hash) const {
  // A malformed hash counts as not stored, where Read and Remove return an error.
  if (!IsContentHash(hash)) return false;
  std::string path = PathOf(hash);
  auto info = fs_.Stat(path);
  if (!info.ok()) {
    if (info.error().Is(ErrNotExist())) return false;
    return Error::Wrap(info.error(), "blob store");
  }
  if (!info->is_regular()) return Errorf("blob store: {} is not a file", path);
  return true;
}

Result<std::string> BlobStore::Read(const std::string& hash) const {
  if (!IsContentHash(hash)) return Errorf("bad content hash {}", hash);
  return fs_.ReadFile(PathOf(hash));
}

Result<std::vector<BlobStore::Stored>> BlobStore::List() const {
  std::vector<Stored> blobs;
  VQ_ASSIGN_OR_RETURN(auto folders, fs_.ReadDir(dir_));
  for (const platform::DirEntry& folder : folders) {
    if (!folder.is_dir() || folder.name.size() != 2) continue;  // "tmp" holds writes in progress
    VQ_ASSIGN_OR_RETURN(auto files, fs_.ReadDir(filepath::Join(dir_, folder.name)));
    for (const platform::DirEntry& file : files) {
      // Only a file lying where PathOf would look for it counts: cd12... inside folder ab is
      // passed over.
      if (!IsContentHash(file.name) || !file.name.starts_with(folder.name)) continue;
      auto info = fs_.Stat(PathOf(file.name));
      if (!info.ok()) {
        if (info.error().Is(ErrNotExist())) continue;  // removed meanwhile
        return Error::Wrap(info.error(), "blob store");
      }
      blobs.push_back(Stored{file.name, info->size, info->mtime_ns});
    }
  }
  return blobs;
}

Error BlobStore::Remove(const std::string& hash) {
  if (!IsContentHash(hash)) return Errorf("bad content hash {}", hash);
  return Error::Wrap(fs_.Remove(PathOf(hash)), "blob store");
}

Result<BlobStore::Removed> BlobStore::RemoveTemporariesBefore(int64_t before_ns) {
  const std::string tmp = filepath::Join(dir_, "tmp");
  auto entries = fs_.ReadDir(tmp);
  if (!entries.ok()) return Error::Wrap(entries.error(), "blob store");
  Removed removed;
  for (const platform::DirEntry& entry : *entries) {
    const std::string path = filepath::Join(tmp, entry.name);
    auto info = fs_.Stat(path);
    if (!info.ok() && info.error().Is(ErrNotExist())) continue;  // its write finished meanwhile
    if (!info.ok()) return Error::Wrap(info.error(), "blob store");
    if (!info->is_regular() || info->mtime_ns >= before_ns) continue;
    // The writer may commit or drop its file between the Stat and this call; the file is then
    // neither counted nor an error.
    Error err = fs_.Remove(path);
    if (err.Is(ErrNotExist())) continue;
    VQ_TRY(Error::Wrap(err, "blob store"));
    ++removed.files;
    removed.bytes += info->size;
  }
  return removed;
}

Result<std::unique_ptr<BlobStore::Writer>> BlobStore::NewWriter() {
  auto file = fs_.CreateTemp(filepath::Join(dir_, "tmp"), "upload-", ".part");
  if (!file.ok()) return Error::Wrap(file.error(), "blob store");
  return std::unique_ptr<Writer>(new Writer(*this, std::move(file).value()));
}

Result<BlobInfo> BlobStore::Put(std::string_view data) {
  VQ_ASSIGN_OR_RETURN(auto writer, NewWriter());
  VQ_TRY(writer->Append(data));
  return writer->Commit();
}

Error BlobStore::PutIfMissing(const std::string& hash, std::string_view data) {
  VQ_ASSIGN_OR_RETURN(bool stored, Has(hash));
  if (stored) return Error();
  return Put(data).error();
}

// Also cleans up after a Flush or Place that failed, because committed_ is set only once the
// rename has succeeded.
BlobStore::Writer::~Writer() {
  if (!committed_) {
    (void)file_->Close();
    (void)store_.fs_.Remove(file_->path());
  }
}

// Hash and size advance before the write, so after a failed Append they may cover bytes the file
// lacks: drop that writer, don't commit it.
Error BlobStore::Writer::Append(std::string_view data) {
  sha_.Update(data);
  size_ += static_cast<int64_t>(data.size());
  return file_->Append(data);
}

Error BlobStore::Writer::Flush() {
  VQ_TRY(file_->Sync());
  VQ_TRY(file_->Close());
  // Place builds its target from this hash, so Flush must succeed first.
  hash_ = sha_.FinishHex();
  return Error();
}

Result<BlobStore::Writer::Placed> BlobStore::Writer::Place() {
  platform::FileSystem& fs = store_.fs_;
  std::string target = store_.PathOf(hash_);
  Placed placed{filepath::Dir(target), false};
  // Must be asked before MkdirAll, after which the folder exists either way and the store's folder
  // would go unflushed.
  placed.new_folder = !platform::IsDir(fs, placed.folder);
  VQ_TRY(fs.MkdirAll(placed.folder, 0700));
  VQ_TRY(fs.Rename(file_->path(), target));
  committed_ = true;
  return placed;
}

Result<BlobInfo> BlobStore::Writer::Commit() {
  VQ_TRY(Flush());
  VQ_ASSIGN_OR_RETURN(Placed placed, Place());
  // The rename, and the folder when it is new, are only durable once their folders are flushed.
  platform::FileSystem& fs = store_.fs_;
  VQ_TRY(Error::Wrap(fs.SyncDir(placed.folder), "blob store"));
  if (placed.new_folder) VQ_TRY(Error::Wrap(fs.SyncDir(store_.dir_), "blob store"));
  return BlobInfo{hash_, size_};
}

Error BlobStore::PutMissing(const std::vector<Content>& blobs) {
  struct Pending {
    const std::string* hash;
    std::unique_ptr<Writer> writer;
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string_view> queued;
  for (const Content& blob : blobs) {
    if (!IsContentHash(blob.hash)) return Errorf("bad content hash {}", blob.hash);
    // With five entries, one already stored and one repeated, three writers are opened.
    if (!queued.insert(blob.hash).second) continue;
    VQ_ASSIGN_OR_RETURN(bool stored, Has(blob.hash));
    if (stored) continue;
    VQ_ASSIGN_OR_RETURN(auto writer, NewWriter());
    VQ_TRY(writer->Append(blob.data));
    pending.push_back(Pending{&blob.hash, std::move(writer)});
  }
  // Every file is durable before any of them takes its name, so a blob that exists is whole.
  VQ_TRY(flushers_.Run(pending.size(), [&](size_t i) { return pending[i].writer->Flush(); }));
  // All hashes are compared before the first Place, so one mismatch stores nothing from the batch
  // and the writers' destructors remove the files.
  for (const Pending& p : pending) {
    if (p.writer->hash_ != *p.hash) return Errorf("blob store: content does not match its hash {}", *p.hash);
  }
  // A set, so that ab12... and ab34... cost one flush of folder ab.
  std::set<std::string> folders;
  bool new_folder = false;
  for (Pending& p : pending) {
    VQ_ASSIGN_OR_RETURN(Writer::Placed placed, p.writer->Place());
    folders.insert(std::move(placed.folder));
    // Of two blobs in one new folder, the first Place reports it new and the second finds it
    // there, so the flag stays set once raised.
    new_folder = new_folder || placed.new_folder;
  }
  const std::vector<std::string> touched(folders.begin(), folders.end());
  VQ_TRY(Error::Wrap(flushers_.Run(touched.size(), [&](size_t i) { return fs_.SyncDir(touched[i]); }),
                     "blob store"));
  if (new_folder) VQ_TRY(Error::Wrap(fs_.SyncDir(dir_), "blob store"));
  return Error();
}

}  // namespace vq::server
