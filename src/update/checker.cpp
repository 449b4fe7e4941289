/*
 * Looks for a different published release, downloads it and puts it in place of the running
 * program. Check drives the first half: fetchLatestRelease turns the manifest into a Release,
 * release_ records it, and download stores the files and then publishes them in the dl_ fields.
 * Install works from a copy of those dl_ fields, not from release_, since the newest release found
 * may be one whose download failed. Two mutexes split the state: mu_ guards results, tasks_mu_
 * guards the threads and the stop flag. Install needs an earlier completed download, otherwise it
 * returns an error.
 */
#include "update/checker.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/hex.h"
#include "config/config.h"
#include "httpx/http_client.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "protocol/release_manifest.h"
#include "update/platform_keys.h"
#include "version/version.h"
#include "winsetup/desktop.h"
#include "winsetup/install.h"
#include "winsetup/swap_file.h"

namespace vq::update {

namespace {

constexpr auto kManifestTimeout = std::chrono::seconds(10);
// A download may take long on a slow line; what ends one that hangs is the stall time-out.
constexpr auto kDownloadTimeout = std::chrono::hours(24);
// The own program's download is named as the running program (then never as its companion),
// or this when that name is unknown (and there is no companion).
constexpr char kOwnDownloadFallback[] = "vq";

// Strips one lower-case v, so "v1.0.0" and "1.0.0" both give "1.0.0". The result points into the
// caller's string, which has to outlive it.
std::string_view withoutV(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

// Reads the whole file into memory to hash it, so the cost grows with the size of the program.
Error verifyChecksum(const std::string& path, const std::string& expected) {
  VQ_ASSIGN_OR_RETURN(std::string data, platform::FileSystem::Default().ReadFile(path));
  // Compared exactly: the manifest writes lower-case hexadecimal, anything else is a mismatch.
  std::string got = platform::Sha256Hex(data);
  if (got != expected) return Errorf("checksum mismatch: got {}, want {}", got, expected);
  return {};
}

// Code from the network runs only when the manifest vouches for its exact bytes.
Error verifyDownload(const std::string& path, const std::string& expected) {
  // A missing checksum gets its own message here; passed on, it would be reported as a mismatch
  // against an empty value.
  if (expected.empty()) return Error::New("the release manifest gives no checksum, so it is not installed");
  return verifyChecksum(path, expected);
}

Result<std::string> makeTempDir() {
  auto& fs = platform::FileSystem::Default();
  for (int attempt = 0;; ++attempt) {
    std::string dir =
        filepath::Join(platform::TempDir(), "vq-update-" + HexEncode(platform::SecureRandomBytes(8)));
    Error err = fs.Mkdir(dir, 0700);
    if (err.ok()) return dir;
    // Only a name that is already taken is worth another random name; other errors return at once.
    // Attempts count from 0, so the eleventh collision is returned as the error.
    if (!err.Is(ErrExist()) || attempt == 10) return err;
  }
}

}  // namespace

std::string manifestURL(std::string_view env) {
  const std::string site = env == "dev" ? config::APIURLForEnv(env) : std::string(version::WebsiteURL);
  return site + std::string(protocol::kReleaseManifestPath);
}

CheckerOptions DefaultOptions(std::string_view env) {
  CheckerOptions o;
  o.manifest_url = manifestURL(env);
  o.running_version = version::Version;
  o.os_arch = platform::OsArch();
  o.cli_name = winsetup::Desktop::Default().CliFileName();
  o.tray_name = winsetup::Desktop::Default().TrayFileName();
  // Stores the function, not its result, so the path is looked up afresh at each check, download
  // and install.
  o.executable = winsetup::RunningExecutable;
  o.public_key = HexDecode(version::ReleasePublicKey).value_or("");
  o.exit_process = [] { std::exit(0); };
  return o;
}

Checker::Checker(std::function<void(const Release&)> on_found, CheckerOptions options)
    : on_found_(std::move(on_found)), options_(std::move(options)) {}

// The flags stop different things: abandon_ makes a running download's body callback fail at its
// next chunk, while stopping_ wakes the periodic task and makes spawn refuse new work.
Checker::~Checker() {
  abandon_ = true;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Joined without tasks_mu_, because the periodic task must take that mutex again to leave its
  // wait. The vector no longer changes here, since spawn adds nothing once stopping_ is set.
  for (std::thread& t : tasks_) t.join();
}

void Checker::spawn(std::function<void()> task) {
  // The stop flag is tested and the thread added under one lock, so the destructor cannot miss a
  // thread that starts while it begins to stop.
  std::lock_guard<std::mutex> lock(tasks_mu_);
  if (stopping_) return;
  tasks_.emplace_back(std::move(task));
}

void Checker::Start() {
  spawn([this] {
    while (true) {
      Check();
      std::unique_lock<std::mutex> lock(tasks_mu_);
      // The predicate is tested before sleeping, so a stop requested during Check is seen even
      // though its notification has passed. The period runs from the end of one check to the start
      // of the next.
      if (stop_cv_.wait_for(lock, options_.period, [this] { return stopping_; })) return;
    }
  });
}

void Checker::CheckNow() {
  spawn([this] { Check(); });
}

Result<std::string> Checker::runningExecutable() const {
  // Calling an empty std::function would throw, so a missing one becomes an ordinary error.
  if (!options_.executable) return Error::New("no way to find the running program");
  return options_.executable();
}

std::optional<Release> Checker::Available() const {
  std::lock_guard<std::mutex> lock(mu_);
  return release_;
}

// Both halves can be set at once: the path of an earlier completed download, and the error of a
// later one that failed.
std::pair<std::string, Error> Checker::Downloaded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {dl_path_, dl_err_};
}

Error Checker::LastCheckError() const {
  std::lock_guard<std::mutex> lock(mu_);
  return check_err_;
}

void Checker::Check() {
  if (options_.running_version == "dev") return;
  Result<std::optional<Release>> latest = fetchLatestRelease();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A successful fetch clears the error of an earlier check, also when the manifest offers
    // nothing for this platform.
    check_err_ = latest.ok() ? Error() : latest.error();
  }
  if (!latest.ok() || !latest->has_value()) return;
  const Release& release = **latest;
  // Any difference is an update: there is no ordering, so a withdrawn release is replaced too.
  if (withoutV(release.Version) == withoutV(options_.running_version)) return;

  bool had_release;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Read and set under one lock, so when two checks overlap only one of them sees no earlier
    // release and calls on_found_.
    had_release = release_.has_value();
    release_ = release;
  }
  // Called after mu_ is released, so the callback may use Available or Downloaded without a
  // deadlock. It runs before the download starts.
  if (!had_release && on_found_) on_found_(release);
  download(release);
}

Result<std::optional<Release>> Checker::fetchLatestRelease() {
  const httpx::HttpClient http(kManifestTimeout);
  httpx::Request req;
  req.url = options_.manifest_url;
  req.headers.Set("Accept", "application/json");
  // Nothing secret travels with these requests, so a website may move its files elsewhere.
  req.redirects = httpx::Redirects::kFollowed;
  VQ_ASSIGN_OR_RETURN(httpx::Response res, http.Send(req));
  if (res.status != 200) return Errorf("release manifest returned {}", res.status);

  if (!options_.public_key.empty()) {
    httpx::Request sig_req;
    sig_req.url = protocol::ResolveReference(options_.manifest_url, protocol::kReleaseSignatureName);
    sig_req.redirects = httpx::Redirects::kFollowed;
    VQ_ASSIGN_OR_RETURN(httpx::Response sig, http.Send(sig_req));
    if (sig.status != 200)
      return Errorf("release manifest is not signed: its signature returned {}", sig.status);
    std::optional<std::string> signature = protocol::ParseReleaseSignature(sig.body);
    // The signature covers the body's exact bytes as received, and is checked before anything in
    // them is parsed.
    if (!signature || !platform::Ed25519Verify(options_.public_key, res.body, *signature)) {
      return Error::New("release manifest signature does not verify");
    }
  }

  VQ_ASSIGN_OR_RETURN(protocol::ReleaseManifest manifest, protocol::ParseReleaseManifest(res.body));
  if (manifest.Version.empty()) return Error::New("release manifest has no version");

  Result<std::string> exe = runningExecutable();
  const std::string exe_name = exe.ok() ? filepath::Base(*exe) : "";
  const ManifestKeys keys = manifestKeys(options_.os_arch, exe_name, options_.cli_name, options_.tray_name);
  auto own = manifest.Binaries.find(keys.own);
  // No entry, or one without a URL, is a success with no release, so Check records no error.
  if (own == manifest.Binaries.end() || own->second.URL.empty()) return std::optional<Release>();

  Release release;
  release.Version = manifest.Version;
  release.DownloadURL = protocol::ResolveReference(options_.manifest_url, own->second.URL);
  release.Checksum = own->second.SHA256;
  if (!keys.companion.empty()) {
    auto comp = manifest.Binaries.find(keys.companion);
    // A companion that the manifest lacks does not hold back the update; the release is then
    // offered for the own program alone.
    if (comp != manifest.Binaries.end() && !comp->second.URL.empty()) {
      release.Companion =
          Asset{keys.companion_file, protocol::ResolveReference(options_.manifest_url, comp->second.URL),
                comp->second.SHA256};
    }
  }
  return std::optional<Release>(std::move(release));
}

Error Checker::fetchTo(const std::string& url, const std::string& path, bool& got_bytes) const {
  auto& fs = platform::FileSystem::Default();
  // The partial file lies in the target's own folder, so the final rename stays on one file
  // system, and removing that folder after a failure also removes the partial file.
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<platform::WritableFile> file,
                      fs.CreateTemp(filepath::Dir(path), ".download-", ""));
  const std::string partial = file->path();
  const httpx::HttpClient http(kDownloadTimeout);
  httpx::Request req;
  req.url = url;
  req.redirects = httpx::Redirects::kFollowed;
  req.stall_timeout = options_.stall_timeout;
  req.on_body = [&](std::string_view chunk) {
    // A checker that goes (the tray quits) does not wait for the rest of a download.
    if (abandon_) return Error::New("the update checker stopped");
    // Set here but not reset, so the caller clears it before each file. It decides between
    // "download failed" and "download incomplete".
    got_bytes = got_bytes || !chunk.empty();
    return file->Append(chunk);
  };
  Result<httpx::Response> res = http.Send(req);
  // Closed before any return below, and before the rename, which Windows may refuse for an open
  // file. Its error waits until the transport error and the status are ruled out, as those explain
  // more.
  Error closed = file->Close();
  if (!res.ok()) return Error::Wrap(res.error(), got_bytes ? "download incomplete" : "download failed");
  if (res->status != 200) return Errorf("download returned {}", res->status);
  if (!closed.ok()) return Error::Wrap(closed, "download incomplete");
  return fs.Rename(partial, path);
}

void Checker::download(const Release& release) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // One download per release: a newer release found later is downloaded in its turn.
    if (!dl_path_.empty() && dl_release_ && dl_release_->Version == release.Version) return;
  }
  auto& fs = platform::FileSystem::Default();
  Result<std::string> dir = makeTempDir();
  if (!dir.ok()) {
    std::lock_guard<std::mutex> lock(mu_);
    dl_err_ = dir.error();
    return;
  }
  Result<std::string> exe = runningExecutable();
  const std::string own = filepath::Join(*dir, exe.ok() ? filepath::Base(*exe) : kOwnDownloadFallback);
  std::string comp;
  bool got_bytes = false;
  Error err = fetchTo(release.DownloadURL, own, got_bytes);
  if (err.ok()) err = verifyDownload(own, release.Checksum);
  if (err.ok() && release.Companion) {
    comp = filepath::Join(*dir, release.Companion->FileName);
    // Cleared so that bytes of the own program don't make a companion that never began look
    // incomplete.
    got_bytes = false;
    err = fetchTo(release.Companion->URL, comp, got_bytes);
    if (err.ok()) err = verifyDownload(comp, release.Companion->Checksum);
    if (!err.ok()) err = Error::Wrap(err, release.Companion->FileName);
  }
  // A failure changes dl_err_ only: a release downloaded earlier keeps its paths and can still be
  // installed.
  if (!err.ok()) {
    (void)fs.RemoveAll(*dir);
    std::lock_guard<std::mutex> lock(mu_);
    dl_err_ = err;
    return;
  }

  std::string previous;
  {
    // The fields change together under one lock, so Install cannot pair one release's files with
    // another's checksums. The replaced folder is removed afterwards, outside the lock.
    std::lock_guard<std::mutex> lock(mu_);
    previous = dl_dir_;
    dl_release_ = release;
    dl_dir_ = *dir;
    dl_path_ = own;
    dl_comp_ = comp;
    dl_err_ = Error();
  }
  if (!previous.empty()) (void)fs.RemoveAll(previous);
}

Error Checker::Install() {
  std::string own, comp, dir;
  std::optional<Release> release;
  {
    // Copies the state so that hashing and swapping run without mu_, and a check that finishes
    // meanwhile does not change what is being installed.
    std::lock_guard<std::mutex> lock(mu_);
    own = dl_path_;
    comp = dl_comp_;
    dir = dl_dir_;
    release = dl_release_;
  }
  if (own.empty() || !release) return Error::New("no update downloaded");

  Result<std::string> exe = runningExecutable();
  if (!exe.ok()) return Error::Wrap(exe.error(), "cannot determine executable path");
  const std::string exe_dir = filepath::Dir(*exe);
  auto& fs = platform::FileSystem::Default();

  // Everything is checked against the release it was downloaded for before anything is swapped.
  if (Error err = verifyDownload(own, release->Checksum); !err.ok()) {
    return Error::Wrap(err, "checksum verification failed");
  }
  std::string comp_target;
  // The companion is replaced only where a file of its name already stands beside the running
  // program; otherwise its download is left unused and comp_target stays empty.
  if (!comp.empty() && release->Companion &&
      platform::Exists(fs, filepath::Join(exe_dir, release->Companion->FileName))) {
    if (Error err = verifyDownload(comp, release->Companion->Checksum); !err.ok()) {
      return Error::Wrap(err,
                         fmt::format("checksum verification failed for {}", release->Companion->FileName));
    }
    comp_target = filepath::Join(exe_dir, release->Companion->FileName);
  }

  auto swap = [&](const std::string& src, const std::string& dst) {
    const std::string name = filepath::Base(dst);
    return winsetup::swapInFile(fs, src, dst,
                                {"cannot move old binary " + name, "cannot install new binary " + name,
                                 "cannot set permissions on " + name});
  };
  // The companion goes first, so if its swap fails the function returns with the running program
  // untouched.
  if (!comp_target.empty()) VQ_TRY(swap(comp, comp_target));
  VQ_TRY(swap(own, *exe));

  (void)fs.RemoveAll(dir);
  const std::string tray = filepath::Join(exe_dir, options_.tray_name);
  // Looked up by name after the swaps, so the tray program is started again even when this release
  // brought no companion for it.
  if (platform::Exists(fs, tray)) {
    platform::ProcessSpec spec;
    spec.argv = {tray};
    (void)platform::StartDetached(spec);
  }
  if (options_.exit_process) options_.exit_process();
  return {};
}

}  // namespace vq::update
