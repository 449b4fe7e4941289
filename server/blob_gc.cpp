/*
 * Clears out unfinished writes, expired upload records and unreferenced blobs, in that order, and
 * can repeat this on a thread. Dropping the records first lets the blobs they held go in the same
 * run.
 */
#include "server/blob_gc.h"

#include <fmt/format.h>

#include <unordered_set>

namespace vq::server {

std::string Describe(const GcReport& r) {
  // Adds an "s" for every number but 1, so 0 reads "0 blobs".
  auto count = [](int64_t n, std::string_view one) {
    return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
  };
  return fmt::format("{} ({} bytes), {} ({} bytes), {}", count(r.removed, "blob"), r.bytes,
                     count(r.temporaries, "unfinished write"), r.temporary_bytes,
                     count(r.expired_uploads, "expired upload"));
}

Result<GcReport> CollectGarbage(ServiceBackend& backend, std::chrono::seconds grace) {
  const TimePoint now = backend.clock.Now();
  const int64_t newest_ns = UnixNanos(now - grace);
  GcReport report;
  VQ_ASSIGN_OR_RETURN(BlobStore::Removed temporaries,
                      backend.blobs->RemoveTemporariesBefore(UnixNanos(now - kGcGrace)));
  report.temporaries = temporaries.files;
  report.temporary_bytes = temporaries.bytes;
  {
    // Committed before any blob goes, so no upload record is left naming a removed blob.
    VQ_ASSIGN_OR_RETURN(Session s, backend.storage->Begin());
    VQ_ASSIGN_OR_RETURN(report.expired_uploads,
                        s.DeleteUploadsExpiredBefore(UnixMillis(now - kUploadExpiry)));
    VQ_TRY(s.Commit());
  }

  VQ_ASSIGN_OR_RETURN(auto blobs, backend.blobs->List());
  // With a grace of 3600 seconds, a blob written 3599 seconds ago is kept and one of exactly 3600
  // may go.
  std::erase_if(blobs, [&](const BlobStore::Stored& b) { return b.mtime_ns > newest_ns; });
  if (blobs.empty()) return report;
  VQ_ASSIGN_OR_RETURN(Session s, backend.storage->Begin());
  // Read inside the session that stays open through the removals, so no reference can appear in
  // between.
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

// The thread starts in the initializer list, so `thread_` must stay the last member: Run uses the
// others at once.
PeriodicGc::PeriodicGc(ServiceBackend& backend, std::chrono::milliseconds interval, Report report)
    : backend_(backend), interval_(interval), report_(std::move(report)), thread_([this] { Run(); }) {}

PeriodicGc::~PeriodicGc() { Stop(); }

void PeriodicGc::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Not joinable after an earlier Stop, so the destructor may call it again.
  if (thread_.joinable()) thread_.join();
}

void PeriodicGc::Run() {
  std::unique_lock lock(mu_);
  // A timeout yields false and collects, so the first collection comes one interval after the
  // start.
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    // Released so that Stop can set its flag during a collection.
    lock.unlock();
    Result<GcReport> outcome = CollectGarbage(backend_);
    if (report_) report_(outcome);
    lock.lock();
  }
}

}  // namespace vq::server
