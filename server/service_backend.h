// What every part of the sync service shares: the records (Storage), the file contents
// (BlobStore), the clock, the signer of storage addresses and the options. Opened once per data
// folder and owned by the SyncService; each of its services holds a reference to it.
// Thread-safe: Storage serialises its transactions, the blob store takes concurrent writers, and
// the rest is not changed after Open.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/fs.h"
#include "server/blob_store.h"
#include "server/clock.h"
#include "server/signer.h"
#include "server/storage.h"

namespace vq::server {

struct ServiceOptions {
  int64_t max_binary_bytes = 52'428'800;
  std::chrono::milliseconds lock_lifetime{60'000};
  std::chrono::seconds blob_url_lifetime{900};
  std::chrono::seconds upload_url_lifetime{3600};
  // Most active projects an account may own; 0 = no limit. A full diff that would create one
  // more is refused with 402 plan_required.
  int64_t plan_projects = 0;
  // The file system the blob store works through (the operating system's when null); tests put
  // a faulty one in its place. Must outlive the service.
  platform::FileSystem* blob_fs = nullptr;
};

struct ServiceBackend {
  // Opens the database and blob store in `data_dir` (created 0700), with the signing secret
  // kept in the database.
  static Result<std::unique_ptr<ServiceBackend>> Open(const std::string& data_dir, const Clock& clock,
                                                      ServiceOptions options);

  std::unique_ptr<Storage> storage;
  std::unique_ptr<BlobStore> blobs;
  const Clock& clock;
  const ServiceOptions options;
  const Signer signer;
};

}  // namespace vq::server
