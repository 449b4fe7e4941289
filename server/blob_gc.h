// Garbage collection of the blob store: removes the blobs no record refers to any more (no
// version, no live entry, no upload received and not yet finalized), so the contents of deleted
// projects and of abandoned uploads do not fill the disk.
//
// Safe while the service serves, in this process or another one on the same data folder: the
// blobs are listed first, but each is judged and removed inside one storage transaction, which
// no request's transaction can interleave with, and a request that stored its content before its
// transaction makes sure, inside it, that the content is still there. Blobs younger than the
// grace period are left alone as well.
//
// CollectGarbage is thread-safe. A PeriodicGc is started and stopped from one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "server/service_backend.h"

namespace vq::server {

struct GcReport {
  int64_t removed = 0;  // blobs
  int64_t bytes = 0;    // their sizes added up
};

// How old an unreferenced blob must be before it is collected by default.
inline constexpr std::chrono::seconds kGcGrace{3600};

// Removes the unreferenced blobs written at least `grace` ago (by the backend's clock).
Result<GcReport> CollectGarbage(ServiceBackend& backend, std::chrono::seconds grace = kGcGrace);

// Runs CollectGarbage every `interval` on a thread of its own, handing each outcome to `report`,
// until Stop or destruction; Stop returns once a collection under way has finished.
class PeriodicGc {
 public:
  using Report = std::function<void(const Result<GcReport>&)>;
  PeriodicGc(ServiceBackend& backend, std::chrono::milliseconds interval, Report report);
  ~PeriodicGc();
  PeriodicGc(const PeriodicGc&) = delete;
  PeriodicGc& operator=(const PeriodicGc&) = delete;

  void Stop();

 private:
  void Run();

  ServiceBackend& backend_;
  std::chrono::milliseconds interval_;
  Report report_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vq::server
