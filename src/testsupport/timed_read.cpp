/*
 * Reads one line on the calling thread while a watchdog thread waits on a condition variable. If
 * the limit passes first, the watchdog kills the process so that the blocked read can end.
 */
#include "testsupport/timed_read.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.h"

namespace vq::testing {

Result<std::string> ReadLineWithin(platform::Process& process, std::chrono::milliseconds limit) {
  std::mutex mu;
  std::condition_variable cv;
  bool read = false;
  bool expired = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, limit, [&] { return read; })) return;
    expired = true;
    (void)process.Kill();
  });
  Result<std::string> line = process.ReadLine();
  {
    std::lock_guard lock(mu);
    read = true;
  }
  cv.notify_all();
  watchdog.join();
  // After the join `expired` can no longer change, so it is read without the lock. A line that
  // came just as the limit passed is dropped, since the child has been killed.
  if (expired) {
    return Errorf("process {} said nothing within {} and was killed", process.pid(),
                  FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(limit)));
  }
  return line;
}

}  // namespace vq::testing
