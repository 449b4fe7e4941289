#include "server/blob_gc.h"

#include <unordered_set>

namespace vq::server {

Result<GcReport> CollectGarbage(ServiceBackend& backend, std::chrono::seconds grace) {
  const int64_t newest_ns = UnixNanos(backend.clock.Now()) - std::chrono::nanoseconds(grace).count();
  VQ_ASSIGN_OR_RETURN(auto blobs, backend.blobs->List());
  std::erase_if(blobs, [&](const BlobStore::Stored& b) { return b.mtime_ns > newest_ns; });
  GcReport report;
  if (blobs.empty()) return report;
  VQ_ASSIGN_OR_RETURN(Session s, backend.storage->Begin());
  VQ_ASSIGN_OR_RETURN(std::unordered_set<std::string> referenced, s.ReferencedBlobs());
  for (const BlobStore::Stored& blob : blobs) {
    if (referenced.count(blob.hash) != 0) continue;
    Error err = backend.blobs->Remove(blob.hash);
    if (!err.ok()) {
      if (err.Is(ErrNotExist())) continue;  // another collection took it
      return Error::Wrap(err, "garbage collection");
    }
    ++report.removed;
    report.bytes += blob.size;
  }
  VQ_TRY(s.Commit());
  return report;
}

PeriodicGc::PeriodicGc(ServiceBackend& backend, std::chrono::milliseconds interval, Report report)
    : backend_(backend), interval_(interval), report_(std::move(report)), thread_([this] { Run(); }) {}

PeriodicGc::~PeriodicGc() { Stop(); }

void PeriodicGc::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PeriodicGc::Run() {
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    Result<GcReport> outcome = CollectGarbage(backend_);
    if (report_) report_(outcome);
    lock.lock();
  }
}

}  // namespace vq::server
