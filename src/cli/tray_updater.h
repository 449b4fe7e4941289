// TrayUpdater: the tray's update items (tray/self_update.h) over the updater's Checker
// (update/checker.h). Thread-safe as the Checker is; `found` may be given from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tray/self_update.h"
#include "update/checker.h"

namespace vq::cli {

class TrayUpdater final : public tray::SelfUpdate {
 public:
  explicit TrayUpdater(update::CheckerOptions options);

  void Start(std::function<void()> found) override;
  void CheckNow() override { checker_.CheckNow(); }
  std::optional<std::string> Available() override;
  bool Downloaded() override { return !checker_.Downloaded().first.empty(); }
  Error Install() override { return checker_.Install(); }

 private:
  void onFound();

  std::mutex mu_;
  std::function<void()> found_;
  update::Checker checker_;  // last: its tasks may call onFound until it is gone
};

}  // namespace vq::cli
