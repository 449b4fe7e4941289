// The one line a long sync shows on a terminal: files and bytes done, the transfer rate and the
// time left, rewritten in place (carriage return, erase to end of line) at most a few times a
// second, and erased when the pass ends, so the lines the pass prints stay as they are. Used
// only when standard error is a terminal; scripts never see it.
//
// Thread-safety: update() may be called from the upload tasks of a push; one mutex serialises
// the writes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "sync/progress.h"

namespace vq::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(std::ostream& term, std::function<Clock::time_point()> now = Clock::now);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows `p`, unless the line was drawn less than a fifth of a second ago and `p` is not the end.
  void update(const sync::SyncProgress& p);
  // Erases the line when one is shown.
  void finish();

  // A stream that writes to `out` and erases the line first whenever it is shown, so that the
  // pass's own lines never land behind it. Valid while this ProgressLine lives.
  std::ostream& around(std::ostream& out);

 private:
  class ClearingBuf : public std::streambuf {
   public:
    ClearingBuf(ProgressLine& line, std::streambuf* target) : line_(line), target_(target) {}

   protected:
    int overflow(int ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    ProgressLine& line_;
    std::streambuf* target_;
  };

  std::unique_ptr<ClearingBuf> buf_;
  std::unique_ptr<std::ostream> wrapped_;
  std::ostream& term_;
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  Clock::time_point start_;
  Clock::time_point lastDraw_{};
  bool shown_ = false;
};

// The text of the line for `p`, `elapsed` after the pass began.
std::string formatProgressLine(const sync::SyncProgress& p, std::chrono::nanoseconds elapsed);

// A byte count for people: "512 B", "1.5 KB", "12.3 MB", "2.0 GB" (powers of 1024).
std::string humanBytes(int64_t bytes);

}  // namespace vq::cli
