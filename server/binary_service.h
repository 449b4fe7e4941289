// Pictures and PDFs going up: the multipart upload of a small file, and the three steps of a
// large one (presign an address, receive its body, finalize). A binary whose base is not the
// server's copy replaces it as a conflict, the replaced copy staying in the history for review.
// Thread-safe: all state lives in the backend's Storage and BlobStore.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class BinaryService {
 public:
  explicit BinaryService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none), for the sync lock.
  // The multipart upload, with the file's bytes in memory (at most a few MiB).
  Reply UploadBinary(const Account& account, std::string_view sync_token, const protocol::UploadForm& form,
                     std::string_view content);
  Reply PresignUpload(const Account& account, std::string_view sync_token, const protocol::PresignUploadRequest& req);
  Reply FinalizeUpload(const Account& account, std::string_view sync_token,
                       const protocol::FinalizeUploadRequest& req);

  // The storage side of a presigned upload: Reserve checks the address's token and gives the
  // most bytes the body may hold; Receive records the blob the body became.
  Result<int64_t> ReserveUpload(const std::string& upload_id, const std::string& token);
  Reply ReceiveUpload(const std::string& upload_id, const BlobInfo& blob);

 private:
  struct BinaryInput;
  Reply StoreBinary(const Account& account, std::string_view sync_token, const BinaryInput& in);

  ServiceBackend& b_;
};

}  // namespace vq::server
