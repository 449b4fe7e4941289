/*
 * Keeps one progress line on a terminal, redrawn in place, and clears it before other output
 * appears. The caller feeds update and writes its normal output through the stream from around,
 * whose buffer calls finish first. A mutex guards the drawing state, and finish resets it so that
 * the next update draws at once.
 */
#include "cli/progress_line.h"

#include <fmt/format.h>

#include "base/text.h"

namespace vq::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
// Returns to the first column and erases to the end of the line, so a shorter text leaves no
// remains of a longer one.
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

std::string humanBytes(int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 1536 gives "1.5 KB". The limit on `unit` keeps the index inside the table, so very large
  // values stay in TB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    unit++;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string formatProgressLine(const sync::SyncProgress& p, std::chrono::nanoseconds elapsed) {
  std::string line = fmt::format("Syncing: {}/{} files", p.Done, p.Total);
  if (p.TotalBytes > 0) {
    line += fmt::format(", {} of {}", humanBytes(p.DoneBytes), humanBytes(p.TotalBytes));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // A rate and an estimate only once there is something to measure them by.
    if (seconds >= 1 && p.DoneBytes > 0) {
      const double rate = static_cast<double>(p.DoneBytes) / seconds;
      line += fmt::format(", {}/s", humanBytes(static_cast<int64_t>(rate)));
      if (p.DoneBytes < p.TotalBytes) {
        // The added second makes up for the cut fraction and avoids showing zero: 100 bytes left
        // at 40 a second is 2.5, cut to 2, shown as 3.
        auto left = std::chrono::seconds(static_cast<int64_t>(static_cast<double>(p.TotalBytes - p.DoneBytes) / rate) + 1);
        line += fmt::format(", {} left", FormatDuration(left));
      }
    }
  }
  return line;
}

ProgressLine::ProgressLine(std::ostream& term, std::function<Clock::time_point()> now)
    : term_(term), now_(std::move(now)), start_(now_()) {}

void ProgressLine::update(const sync::SyncProgress& p) {
  std::lock_guard<std::mutex> lock(mu_);
  const Clock::time_point now = now_();
  const bool end = p.Done >= p.Total && p.DoneBytes >= p.TotalBytes;
  // The final state is drawn even within the 200 ms, or the line could stop short of the total.
  if (shown_ && !end && now - lastDraw_ < kRedrawEvery) return;
  term_ << kEraseLine << formatProgressLine(p, now - start_) << std::flush;
  shown_ = true;
  lastDraw_ = now;
}

std::ostream& ProgressLine::around(std::ostream& out) {
  // The returned stream belongs to this object and lasts until the next call; `out`'s buffer must
  // outlive it.
  buf_ = std::make_unique<ClearingBuf>(*this, out.rdbuf());
  wrapped_ = std::make_unique<std::ostream>(buf_.get());
  return *wrapped_;
}

int ProgressLine::ClearingBuf::overflow(int ch) {
  if (ch == traits_type::eof()) return traits_type::not_eof(ch);
  char c = static_cast<char>(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize ProgressLine::ClearingBuf::xsputn(const char* s, std::streamsize n) {
  line_.finish();
  return target_->sputn(s, n);
}

int ProgressLine::ClearingBuf::sync() { return target_->pubsync(); }

void ProgressLine::finish() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!shown_) return;
  term_ << kEraseLine << std::flush;
  shown_ = false;
}

}  // namespace vq::cli
