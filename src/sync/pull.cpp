#include "sync/pull.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/parallel_for.h"
#include "base/text.h"
#include "base/unicode.h"
#include "fsutil/case_folder.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "fsutil/atomic_write.h"
#include "sync/content_hash.h"
#include "sync/disk_moved.h"
#include "sync/safe_path.h"

namespace vq::sync {

namespace {

constexpr uint32_t kFileMode = 0644;

// Files in flight at once. Most of a file's time goes to waiting, for its flush to disk or a
// binary's bytes, and the disk serves many flushes at once about as fast as one: on a shared
// two-core machine a clone of 5,000 small files took 26 s on one thread, 6-8 s on 4, 5-6 s on 8
// or 16.
constexpr std::size_t kPullWorkers = 16;

// A blob GET has no retries of its own; this bounds a transfer that hangs. 50 MB still fits at
// under 30 KB/s.
constexpr httpx::Duration kBlobDownloadTimeout = std::chrono::minutes(30);

Error Corrupt(std::string detail) { return Error::Wrapping(ErrCorruptDownload(), std::move(detail)); }

void Advance(progressAccountant* prog, int64_t n, int64_t bytes) {
  if (prog != nullptr) prog->advance(n, bytes);
}

int64_t SizeOf(const pathSizes& sizes, const std::string& path) {
  auto it = sizes.find(path);
  return it == sizes.end() ? 0 : it->second;
}

// The service hashes a document as it stores it; one that hashes it as the scan does (line
// endings normalised) announces the same thing in another form, and both are accepted.
Error CheckDocument(const DownloadFile& file) {
  if (file.Size != static_cast<int64_t>(file.Content.size())) {
    return Corrupt(fmt::format("{} bytes arrived where {} were announced", file.Content.size(), file.Size));
  }
  if (platform::Sha256Hex(file.Content) != file.ContentHash &&
      platform::Sha256Hex(normalizeLineEndings(file.Content)) != file.ContentHash) {
    return Corrupt(fmt::format("the content does not have the announced hash {}", file.ContentHash));
  }
  return {};
}

// Runs `fetch` once more when its first try arrived corrupt.
Error FetchTwiceIfCorrupt(const std::function<Error(int attempt)>& fetch) {
  Error err = fetch(1);
  if (err.Is(ErrCorruptDownload())) err = fetch(2);
  return err;
}

// The folder chain of `rel` ("/"-separated) below `rootDir`, created where missing, reusing the
// spelling of folders that exist in another letter case; the local path of the chain.
Result<std::string> MakeFolders(const std::string& rootDir, std::string_view rel, platform::FileSystem& fs) {
  if (rel.empty()) return rootDir;
  VQ_ASSIGN_OR_RETURN(std::string made, fsutil::MkdirAllPreservingCase(rootDir, rel, fs));
  return filepath::Join(rootDir, filepath::FromSlash(made));
}

// The name under which `name` exists in `dir`, which may differ in letter case: each side keeps
// its own spelling of a file, so a pull replaces the local file, whatever its case, rather than
// writing a second one beside it on a file system that tells cases apart. `name` itself when
// there is no such file.
std::string LocalSpelling(const std::string& dir, const std::string& name, platform::FileSystem& fs) {
  if (platform::Exists(fs, filepath::Join(dir, name))) return name;
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return name;
  for (const platform::DirEntry& e : *entries) {
    if (!e.is_dir() && EqualFold(e.name, name)) return e.name;
  }
  return name;
}

std::string ParentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string Joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// A file of the download answer that passed the guard and has its folder: what a worker writes.
struct fileJob {
  std::size_t slot;            // its place in the answer
  const DownloadFile* file;    // as the answer has it
  std::string dir;             // the local folder it goes into
  std::string name;            // its base name as the server spells it
  const std::string* scanned;  // the scan's hash, or null when the scan saw nothing there
  int64_t size;                // for progress
};

// What became of one file of the answer.
struct fileOutcome {
  enum class Kind { kPending, kWritten, kUnwritable, kCorrupt, kFailed };
  Kind kind = Kind::kPending;
  std::string line;  // printed in the file's turn
  Error err;         // why it failed
};

// A file where the scan saw none: made after the scan, so the user's.
const diskMove kMadeSinceTheScan{true, "it was created"};

fileOutcome LeftAlone(std::string_view path, const diskMove& move) {
  return {fileOutcome::Kind::kUnwritable, leftAloneLine(path, move), {}};
}

fileOutcome Failed(Error err) { return {fileOutcome::Kind::kFailed, "", std::move(err)}; }

Result<std::unique_ptr<fsutil::AtomicFile>> Staged(const std::string& local, std::string_view content,
                                           platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<fsutil::AtomicFile> staged, fsutil::AtomicFile::Create(local, fs));
  VQ_TRY(staged->Append(content));
  return staged;
}

// Writes the files of one download answer on a few threads. Each file's outcome lands in a slot
// of its own, and a file's line is printed once every file before it has its outcome, so the
// output reads as if the files were written one after another.
class filePuller {
 public:
  filePuller(std::string_view projectID, const Client& client, progressAccountant* prog, std::ostream& out,
             platform::FileSystem& fs, std::size_t files)
      : projectID_(projectID), client_(client), prog_(prog), out_(out), fs_(fs), outcomes_(files) {}

  // Records the outcome of a file; once one has failed, no worker starts another.
  void Settle(std::size_t slot, fileOutcome outcome) {
    std::lock_guard lock(mu_);
    if (outcome.kind == fileOutcome::Kind::kFailed) stopped_ = true;
    outcomes_[slot] = std::move(outcome);
    for (; printed_ < outcomes_.size() && outcomes_[printed_].kind != fileOutcome::Kind::kPending;
         ++printed_) {
      out_ << outcomes_[printed_].line;
    }
  }

  // Writes `jobs`, in order, on up to kPullWorkers threads, this one included; returns when
  // every job started is done. Lines held back behind a file never started are printed then.
  void Run(const std::vector<fileJob>& jobs) {
    ParallelFor(jobs.size(), static_cast<unsigned>(std::min(kPullWorkers, jobs.size())), [&](std::size_t i) {
      {
        std::lock_guard lock(mu_);
        if (stopped_) return;
      }
      Settle(jobs[i].slot, Write(jobs[i]));
    });
    for (; printed_ < outcomes_.size(); ++printed_) out_ << outcomes_[printed_].line;
  }

  // Flushes every folder that received a file, so that the renames into it survive a power cut;
  // the first failure. The folders too are flushed several at once.
  Error FlushFolders() {
    const std::vector<std::string> dirs(written_.begin(), written_.end());
    std::vector<Error> errs(dirs.size());
    ParallelFor(dirs.size(), static_cast<unsigned>(std::min(kPullWorkers, dirs.size())),
                [&](std::size_t i) { errs[i] = fs_.SyncDir(dirs[i]); });
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (!errs[i].ok()) return Error::Wrap(errs[i], "failed to flush folder " + dirs[i]);
    }
    return {};
  }

  const std::vector<fileOutcome>& outcomes() const { return outcomes_; }

 private:
  fileOutcome Write(const fileJob& job) {
    const std::string local =
        filepath::Join(job.dir, job.scanned == nullptr ? job.name : LocalSpelling(job.dir, job.name, fs_));
    // With nothing scanned here, a file here now was made after the scan: the user's new work,
    // which stays (the next sync merges it), whether it came before the pull reached it or while
    // the pull ran.
    const bool replace = job.scanned != nullptr;
    if (!replace && platform::Exists(fs_, local)) {
      Advance(prog_, 1, job.size);
      return LeftAlone(job.file->Path, kMadeSinceTheScan);
    }
    fileTracker track(prog_, job.size);
    fileOutcome outcome = Place(job, local, replace, track);
    track.complete();
    return outcome;
  }

  // Brings the file's content into a write beside `local`, then renames it over `local` unless
  // the user changed `local` meanwhile. The check comes after the content is down and flushed,
  // so that only the rename follows it.
  fileOutcome Place(const fileJob& job, const std::string& local, bool replace, fileTracker& track) {
    const DownloadFile& file = *job.file;
    const bool document = file.ContentType == kContentTypeMarkdown;
    const std::string failedTo = (document ? "failed to write " : "failed to download binary ") + file.Path;
    std::unique_ptr<fsutil::AtomicFile> staged;
    Error fetched = FetchTwiceIfCorrupt([&](int attempt) -> Error {
      staged.reset();
      if (!document) {
        auto made = fsutil::AtomicFile::Create(local, fs_);
        if (!made.ok()) return Error::Wrap(made.error(), failedTo);
        staged = std::move(*made);
        const std::string url = file.BlobURL.starts_with("/") ? client_.APIURL + file.BlobURL : file.BlobURL;
        return Error::Wrap(downloadBlobToFile(url, *staged, &track,
                                              announcedContent{file.Size, file.ContentHash}, blobHttp_),
                           failedTo);
      }
      std::optional<DownloadResponse> again;
      if (attempt > 1) {
        auto answer = client_.Download(projectID_, {file.Path}, LockRelease::kKeep);
        if (!answer.ok()) return Error::Wrap(answer.error(), "download failed");
        if (answer->Files.size() != 1 || answer->Files[0].Path != file.Path) {
          return Corrupt("the second answer did not hold the file");
        }
        again = std::move(*answer);
      }
      const DownloadFile& arrived = again ? again->Files[0] : file;
      VQ_TRY(CheckDocument(arrived));
      auto made = Staged(local, arrived.Content, fs_);
      if (!made.ok()) return Error::Wrap(made.error(), failedTo);
      staged = std::move(*made);
      return {};
    });
    if (fetched.Is(ErrCorruptDownload())) return {fileOutcome::Kind::kCorrupt, "", {}};
    if (!fetched.ok()) return Failed(fetched);
    if (Error err = staged->Prepare(kFileMode); !err.ok()) return Failed(Error::Wrap(err, failedTo));

    const diskMove move = diskMovedSince(local, job.scanned == nullptr ? "" : *job.scanned, fs_);
    if (move.moved) return LeftAlone(file.Path, move);  // the prepared file goes with `staged`
    Error err =
        staged->Commit(kFileMode, replace ? fsutil::AtomicFile::Existing::kReplace : fsutil::AtomicFile::Existing::kKeep,
                       fsutil::AtomicFile::FolderFlush::kByCaller);
    if (!replace && err.Is(ErrExist())) return LeftAlone(file.Path, kMadeSinceTheScan);
    if (!err.ok()) return Failed(Error::Wrap(err, failedTo));
    std::lock_guard lock(mu_);
    written_.insert(job.dir);
    return {fileOutcome::Kind::kWritten, "", {}};
  }

  std::string_view projectID_;
  const Client& client_;
  progressAccountant* prog_;
  std::ostream& out_;
  platform::FileSystem& fs_;
  // One client for the pull's blobs: they share its connections, which close with it.
  const httpx::HttpClient blobHttp_{kBlobDownloadTimeout};

  std::mutex mu_;  // guards the members below
  std::vector<fileOutcome> outcomes_;
  std::size_t printed_ = 0;        // the outcomes whose lines are out
  bool stopped_ = false;           // a file failed
  std::set<std::string> written_;  // folders that received a file
};

}  // namespace

const Error& ErrCorruptDownload() {
  static const Error err = Error::New("download was corrupt");
  return err;
}

Error downloadBlobToFile(std::string_view url, fsutil::AtomicFile& file, TransferTracker* track,
                         const announcedContent& want, const httpx::HttpClient& http) {
  if (track != nullptr) track->restart();
  platform::Sha256 sha;
  int64_t received = 0;
  bool write_failed = false;
  httpx::Request get;
  get.url = std::string(url);
  get.on_body = countingWriter(
      [&](std::string_view chunk) -> Error {
        received += static_cast<int64_t>(chunk.size());
        sha.Update(chunk);
        Error err = file.Append(chunk);
        write_failed = !err.ok();
        return err;
      },
      track);
  Result<httpx::Response> response = http.Send(get);
  if (!response.ok()) {
    // Bytes that arrived and then stopped are a body cut short, which another try may mend.
    if (received > 0 && !write_failed) {
      return Error::Wrapping(ErrCorruptDownload(), fmt::format("cut short after {} bytes: {}", received,
                                                               response.error().message()));
    }
    return response.error();
  }
  if (response->status != 200) return Errorf("blob download failed ({})", response->status);
  if (received != want.size) {
    return Corrupt(fmt::format("{} bytes arrived where {} were announced", received, want.size));
  }
  if (sha.FinishHex() != want.hash) {
    return Corrupt(fmt::format("the content does not have the announced hash {}", want.hash));
  }
  return {};
}

Result<PullResult> PullFiles(const std::string& rootDir, std::string_view projectID,
                             const std::vector<std::string>& paths, const pathSizes& sizes,
                             const pathHashes& scannedHashes, const Client& client, progressAccountant* prog,
                             LockRelease release, std::ostream& out, platform::FileSystem& fs) {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (const std::string& path : paths) (path.ends_with('/') ? folders : files).push_back(path);

  PullResult result;
  for (const std::string& folder : folders) {
    auto guarded = safeJoinDir(rootDir, folder);
    if (!guarded.ok()) {
      if (!guarded.error().Is(ErrUnrepresentable())) return guarded.error();
      result.unwritable.push_back(folder);
      Advance(prog, 1, 0);
      continue;
    }
    auto made = MakeFolders(rootDir, std::string_view(folder).substr(0, folder.size() - 1), fs);
    if (!made.ok()) return Error::Wrap(made.error(), "failed to create directory " + folder);
    ++result.pulled;
    Advance(prog, 1, 0);
  }

  if (files.empty()) {
    fmt::print(out, "  Pulling {} folder(s)...\n", folders.size());
    if (release == LockRelease::kRelease) {
      if (Error err = client.Release(projectID); !err.ok()) return Error::Wrap(err, "release failed");
    }
    return result;
  }

  fmt::print(out, "  Pulling {} file(s)", files.size());
  if (!folders.empty()) fmt::print(out, " + {} folder(s)", folders.size());
  fmt::print(out, "...\n");

  auto answer = client.Download(projectID, files, release);
  if (!answer.ok()) return Error::Wrap(answer.error(), "download failed");

  // The files are guarded and their folders made here, in the answer's order, up to the first
  // that cannot be pulled at all; the workers then write the ones before it.
  filePuller puller(projectID, client, prog, out, fs, answer->Files.size());
  std::vector<fileJob> jobs;
  Error stopped;  // why the answer's files from the first unpulled one on are not written
  // The answer may only fill the paths asked for: anything else could overwrite a local file
  // that takes no part in the pull, such as an ignored one.
  std::set<std::string> awaited(files.begin(), files.end());
  std::map<std::string, std::string> folderOf;  // a server folder, as the answer spells it, to its local path
  for (std::size_t slot = 0; slot < answer->Files.size(); ++slot) {
    const DownloadFile& file = answer->Files[slot];
    if (awaited.erase(file.Path) == 0) {
      stopped = Errorf(
          "the download answer holds {}, which was not asked for (or was sent twice); nothing more "
          "was written",
          Quote(file.Path));
      break;
    }
    const int64_t size = SizeOf(sizes, file.Path);
    auto guarded = safeJoin(rootDir, file.Path);
    if (!guarded.ok()) {
      if (!guarded.error().Is(ErrUnrepresentable())) {
        stopped = guarded.error();
        break;
      }
      puller.Settle(slot, {fileOutcome::Kind::kUnwritable, "", {}});
      Advance(prog, 1, size);
      continue;
    }
    const std::string parent = ParentOf(file.Path);
    auto folder = folderOf.find(parent);
    if (folder == folderOf.end()) {
      auto dir = MakeFolders(rootDir, parent, fs);
      if (!dir.ok()) {
        stopped = Error::Wrap(dir.error(), "failed to create directory for " + file.Path);
        break;
      }
      folder = folderOf.emplace(parent, std::move(*dir)).first;
    }
    auto scanned = scannedHashes.find(ToLower(file.Path));
    jobs.push_back(fileJob{slot, &file, folder->second, filepath::Base(*guarded),
                           scanned == scannedHashes.end() ? nullptr : &scanned->second, size});
  }
  puller.Run(jobs);
  // Nothing counts as pulled before its rename is durable; after a failure the files written
  // still get their folders flushed.
  const Error flushed = puller.FlushFolders();

  std::vector<std::string> corrupt;
  for (std::size_t slot = 0; slot < puller.outcomes().size(); ++slot) {
    const fileOutcome& outcome = puller.outcomes()[slot];
    const std::string& path = answer->Files[slot].Path;
    switch (outcome.kind) {
      case fileOutcome::Kind::kWritten:
        ++result.pulled;
        break;
      case fileOutcome::Kind::kUnwritable:
        result.unwritable.push_back(path);
        break;
      case fileOutcome::Kind::kCorrupt:
        corrupt.push_back(path);
        break;
      case fileOutcome::Kind::kFailed:
        return outcome.err;  // the first failure in the answer's order
      case fileOutcome::Kind::kPending:
        break;
    }
  }
  VQ_TRY(stopped);
  VQ_TRY(flushed);
  if (!corrupt.empty()) {
    return Errorf("download of {} was corrupt twice (size or hash mismatch); nothing was written",
                  Joined(corrupt));
  }
  // Recorded as pulled, a file that never came would look deleted here on the next pass, which
  // would then delete it on the server.
  if (!awaited.empty()) {
    return Errorf("the download answer left out {}; the next sync asks for it again",
                  Joined(std::vector<std::string>(awaited.begin(), awaited.end())));
  }
  return result;
}

}  // namespace vq::sync
