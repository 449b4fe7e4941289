// Garbage collection of the blob store: removes the blobs no record refers to any more (no
// version, no live entry, no upload received and not yet finalized), so the contents of deleted
// projects and of abandoned uploads do not fill the disk. It also removes the temporary files of
// writes that never finished, and drops the uploads whose addresses expired a day ago or more,
// finalized or not: an upload left unfinalized that long was given up, and its content goes with it.
//
// Safe while the service serves, in this process or another one on the same data folder: the
// blobs are listed first, but each is judged and removed inside one storage transaction, which
// no request's transaction can interleave with, and a request that stored its content before its
// transaction makes sure, inside it, that the content is still there. Blobs younger than the
// grace period are left alone as well, and so are temporary files written to within it.
//
// CollectGarbage is thread-safe. A PeriodicGc is started and stopped from one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"
#include "server/service_backend.h"

namespace vq::server {

struct GcReport {
  int64_t removed = 0;          // blobs
  int64_t bytes = 0;            // their sizes added up
  int64_t temporaries = 0;      // temporary files of unfinished writes
  int64_t temporary_bytes = 0;  // their sizes added up
  int64_t expired_uploads = 0;  // upload records dropped

  int64_t total() const { return removed + temporaries + expired_uploads; }
};

// What a collection removed, for people: "2 blobs (120 bytes), 1 unfinished write (5 bytes),
// 0 expired uploads".
std::string Describe(const GcReport& report);

// How old an unreferenced blob or a temporary file must be before it is collected by default.
inline constexpr std::chrono::seconds kGcGrace{3600};

// How long after its address expired an upload is dropped.
inline constexpr std::chrono::hours kUploadExpiry{24};

// Drops the uploads whose addresses expired `kUploadExpiry` ago, removes the unreferenced blobs
// written at least `grace` ago and the temporary files last written to at least `kGcGrace` ago,
// whatever `grace` says: unlike a blob, nothing else keeps a write in progress safe (all by the
// backend's clock).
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
