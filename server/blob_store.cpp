#include "server/blob_store.h"

#include "platform/path.h"

namespace vq::server {

namespace {
platform::FileSystem& Fs() { return platform::FileSystem::Default(); }
}  // namespace

bool IsContentHash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::unique_ptr<BlobStore>> BlobStore::Open(std::string dir) {
  VQ_TRY(Error::Wrap(Fs().MkdirAll(filepath::Join(dir, "tmp"), 0700), "blob store"));
  return std::unique_ptr<BlobStore>(new BlobStore(std::move(dir)));
}

std::string BlobStore::PathOf(const std::string& hash) const {
  return filepath::Join({dir_, std::string_view(hash).substr(0, 2), hash});
}

bool BlobStore::Has(const std::string& hash) const {
  return IsContentHash(hash) && platform::Exists(Fs(), PathOf(hash));
}

Result<std::string> BlobStore::Read(const std::string& hash) const {
  if (!IsContentHash(hash)) return Errorf("bad content hash {}", hash);
  return Fs().ReadFile(PathOf(hash));
}

Result<std::unique_ptr<BlobStore::Writer>> BlobStore::NewWriter() {
  auto file = Fs().CreateTemp(filepath::Join(dir_, "tmp"), "upload-", ".part");
  if (!file.ok()) return Error::Wrap(file.error(), "blob store");
  return std::unique_ptr<Writer>(new Writer(*this, std::move(file).value()));
}

Result<BlobInfo> BlobStore::Put(std::string_view data) {
  VQ_ASSIGN_OR_RETURN(auto writer, NewWriter());
  VQ_TRY(writer->Append(data));
  return writer->Commit();
}

BlobStore::Writer::~Writer() {
  if (!committed_) {
    (void)file_->Close();
    (void)Fs().Remove(file_->path());
  }
}

Error BlobStore::Writer::Append(std::string_view data) {
  sha_.Update(data);
  size_ += static_cast<int64_t>(data.size());
  return file_->Append(data);
}

Result<BlobInfo> BlobStore::Writer::Commit() {
  VQ_TRY(file_->Sync());
  VQ_TRY(file_->Close());
  BlobInfo info{sha_.FinishHex(), size_};
  std::string target = store_.PathOf(info.hash);
  VQ_TRY(Fs().MkdirAll(filepath::Dir(target), 0700));
  VQ_TRY(Fs().Rename(file_->path(), target));
  committed_ = true;
  return info;
}

}  // namespace vq::server
