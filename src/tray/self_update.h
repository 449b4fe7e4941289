// SelfUpdate: what the tray's update items need from self-update: a checker that looks for a
// newer release in the background and downloads it, and the installation that swaps the
// programs and starts the new tray. The real one lives with the updater; NotBuiltUpdate stands
// in until it is wired and says so when asked to act.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace vq::tray {

class SelfUpdate {
 public:
  virtual ~SelfUpdate() = default;
  // Starts checking: once now and every 30 minutes. `found` is called whenever a newer release
  // is found.
  virtual void Start(std::function<void()> found) = 0;
  // Checks now, in the background.
  virtual void CheckNow() = 0;
  // The version of the newer release found, if any.
  virtual std::optional<std::string> Available() = 0;
  // Whether that release has been downloaded and verified, ready to install.
  virtual bool Downloaded() = 0;
  // Installs the downloaded release, starts the new tray and ends this process; returns only
  // when that failed.
  virtual Error Install() = 0;
};

// Finds nothing; installing reports that self-update is not built yet.
class NotBuiltUpdate final : public SelfUpdate {
 public:
  void Start(std::function<void()>) override {}
  void CheckNow() override {}
  std::optional<std::string> Available() override { return std::nullopt; }
  bool Downloaded() override { return false; }
  Error Install() override { return Error::New("self-update: not built yet"); }
};

}  // namespace vq::tray
