// Checker: keeps the tray program, and vq installed beside it, up to date. It reads the release
// manifest, compares its version with this build's, downloads the new programs into a temporary
// folder and checks them, and on request swaps them in place of the running files, starts the
// tray program again and ends this process.
//
// What is installed is always checked first: each downloaded file must match the SHA-256 of the
// release it was downloaded for (a manifest entry without one is downloaded but never
// installed), and when the build carries a release public key the manifest itself must carry a
// valid Ed25519 signature (protocol/release_manifest.h). A download gives up when no byte arrives
// for a while (60 seconds) and is tried again at the next check; a newer release found after a
// download is downloaded in its turn.
//
// Thread-safety: every method may be called from any thread. The release and download state is
// guarded by one mutex that is never held across network or file work. Checks run on tasks the
// checker owns; destroying it stops the periodic task, cuts running downloads short and waits
// for the checks (a manifest request takes at most 10 seconds).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::update {

struct Asset {
  std::string FileName;  // the companion's file name beside the running program
  std::string URL;
  std::string Checksum;  // lower-case hexadecimal SHA-256
};

struct Release {
  std::string Version;
  std::string DownloadURL;
  std::string Checksum;
  std::optional<Asset> Companion;
};

struct CheckerOptions {
  std::string manifest_url;
  std::string running_version;  // "dev" never checks
  std::string os_arch;          // the manifest's base key, "windows-amd64"
  std::string cli_name;         // the two programs' file names on this system
  std::string tray_name;
  // The running program's path, links resolved.
  std::function<Result<std::string>()> executable;
  std::string public_key;  // 32 raw bytes; empty: manifests need no signature
  std::chrono::seconds stall_timeout{60};
  std::chrono::minutes period{30};
  // Ends the process after a successful install (exit status 0).
  std::function<void()> exit_process;
};

// The manifest's address for an environment: a "dev" environment's server (the local
// tomekeep-server, or whatever TOMEKEEP_DEV_API names) serves its own releases; every other
// environment reads the product website's.
std::string manifestURL(std::string_view env);

// The options of this build and system for the environment `env`.
CheckerOptions DefaultOptions(std::string_view env);

class Checker {
 public:
  // `on_found` (may be empty) is called once, on a checking task, with the first release found.
  Checker(std::function<void(const Release&)> on_found, CheckerOptions options);
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Checks at once and then every period, on a task of its own, until the checker goes.
  void Start();
  // One check on a new task; returns at once.
  void CheckNow();
  // One check and the download it starts, on the calling thread (what the tasks run).
  void Check();

  // The latest release found.
  std::optional<Release> Available() const;
  // The downloaded own program's path ("" until a download completed) and the last download
  // error.
  std::pair<std::string, Error> Downloaded() const;
  // Why the last check found no release ("" when it found one or there was none to find):
  // checks report nothing themselves, but a manifest that fails its signature is worth knowing.
  Error LastCheckError() const;

  // Checks and swaps in the downloaded programs, starts the tray program again and ends the
  // process; returns only on failure, with every program as it was (a companion already swapped
  // in before the own swap failed stays swapped).
  Error Install();

 private:
  Result<std::optional<Release>> fetchLatestRelease();
  void download(const Release& release);
  Error fetchTo(const std::string& url, const std::string& path, bool& got_bytes) const;
  void spawn(std::function<void()> task);
  Result<std::string> runningExecutable() const;

  const std::function<void(const Release&)> on_found_;
  const CheckerOptions options_;

  mutable std::mutex mu_;
  std::optional<Release> release_;
  std::optional<Release> dl_release_;  // the release the download is of
  std::string dl_dir_;
  std::string dl_path_;
  std::string dl_comp_;
  Error dl_err_;
  Error check_err_;

  std::atomic<bool> abandon_{false};  // set when the checker goes: downloads stop at once
  std::mutex tasks_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<std::thread> tasks_;
};

}  // namespace vq::update
