/*
 * Passes the checker's finds on to a callback that arrives only with Start.
 */
#include "cli/tray_updater.h"

namespace vq::cli {

TrayUpdater::TrayUpdater(update::CheckerOptions options)
    : checker_([this](const update::Release&) { onFound(); }, std::move(options)) {}

void TrayUpdater::Start(std::function<void()> found) {
  {
    // Set before the checker starts, so that an early find already has its callback.
    std::lock_guard<std::mutex> lock(mu_);
    found_ = std::move(found);
  }
  checker_.Start();
}

std::optional<std::string> TrayUpdater::Available() {
  std::optional<update::Release> release = checker_.Available();
  if (!release) return std::nullopt;
  return release->Version;
}

void TrayUpdater::onFound() {
  std::function<void()> found;
  {
    // Copied so that the callback runs without mu_ held and cannot deadlock on it.
    std::lock_guard<std::mutex> lock(mu_);
    found = found_;
  }
  if (found) found();
}

}  // namespace vq::cli
