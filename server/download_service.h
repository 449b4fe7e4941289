// Files going down ("/api/sync/download"): documents inline, binaries as signed, time-limited
// addresses of their blobs, which the storage route checks before it serves the file.
// Thread-safe: all state lives in the backend's Storage and BlobStore.
#pragma once

#include <string>
#include <string_view>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class DownloadService {
 public:
  explicit DownloadService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none), for a release of the
  // sync lock; `base_url` is the address clients reach this service at, for the blob addresses.
  Reply Download(const Account& account, std::string_view sync_token, const protocol::DownloadRequest& req,
                 const std::string& base_url);

  // The signed, time-limited download address of a stored blob, relative to the address clients
  // reach this service at: "/storage/blobs/<hash>?expires=...&sig=...".
  std::string BlobAddress(const std::string& hash) const;
  // The blob file behind a signed download address, or an error when the signature is wrong or
  // expired.
  Result<std::string> SignedBlobPath(const std::string& hash, const std::string& expires,
                                     const std::string& signature) const;

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
