/*
 * Opens the parts in the order they depend on each other: the folder first, then the database and
 * blob store inside it, then the secret read from the database, which the Signer needs. A step
 * that fails returns its error and leaves no backend.
 */
#include "server/service_backend.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace vq::server {

namespace {

// The secret storage addresses are signed with, made on first use and kept from then on.
Result<std::string> SigningSecret(Storage& storage) {
  VQ_ASSIGN_OR_RETURN(auto s, storage.Begin());
  VQ_ASSIGN_OR_RETURN(auto existing, s.GetSetting("signing_secret"));
  // A secret found here is returned without a commit, since nothing was written. A new one is
  // handed out only after its commit, or signatures made with it would not verify after the next
  // start.
  if (existing) return *existing;
  std::string secret = NewId(32);
  VQ_TRY(s.PutSetting("signing_secret", secret));
  VQ_TRY(s.Commit());
  return secret;
}

}  // namespace

Result<std::unique_ptr<ServiceBackend>> ServiceBackend::Open(const std::string& data_dir, const Clock& clock,
                                                             ServiceOptions options) {
  auto& fs = platform::FileSystem::Default();
  VQ_TRY(Error::Wrap(fs.MkdirAll(data_dir, 0700), "data folder"));
  VQ_ASSIGN_OR_RETURN(auto storage, Storage::Open(filepath::Join(data_dir, "tomekeep.db")));
  VQ_ASSIGN_OR_RETURN(auto blobs,
                      BlobStore::Open(filepath::Join(data_dir, "blobs"), options.blob_fs ? *options.blob_fs : fs));
  VQ_ASSIGN_OR_RETURN(std::string secret, SigningSecret(*storage));
  return std::unique_ptr<ServiceBackend>(
      new ServiceBackend{std::move(storage), std::move(blobs), clock, options, Signer(std::move(secret))});
}

}  // namespace vq::server
