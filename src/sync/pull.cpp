#include "sync/pull.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <functional>
#include <memory>
#include <set>

#include "base/text.h"
#include "base/unicode.h"
#include "fsutil/case_folder.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "sync/atomic_write.h"
#include "sync/content_hash.h"
#include "sync/disk_moved.h"
#include "sync/safe_path.h"

namespace vq::sync {

namespace {

constexpr uint32_t kFileMode = 0644;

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
Result<std::string> MakeFolders(const std::string& rootDir, std::string_view rel) {
  if (rel.empty()) return rootDir;
  VQ_ASSIGN_OR_RETURN(std::string made, fsutil::MkdirAllPreservingCase(rootDir, rel));
  return filepath::Join(rootDir, filepath::FromSlash(made));
}

// The name under which `name` exists in `dir`, which may differ in letter case: each side keeps
// its own spelling of a file, so a pull replaces the local file, whatever its case, rather than
// writing a second one beside it on a file system that tells cases apart. `name` itself when
// there is no such file.
std::string LocalSpelling(const std::string& dir, const std::string& name) {
  platform::FileSystem& fs = platform::FileSystem::Default();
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

}  // namespace

const Error& ErrCorruptDownload() {
  static const Error err = Error::New("download was corrupt");
  return err;
}

Error downloadBlobToFile(std::string_view url, const std::string& destPath, TransferTracker* track,
                         const announcedContent& want) {
  const httpx::HttpClient http(kBlobDownloadTimeout);
  return downloadBlobToFile(url, destPath, track, want, http);
}

Error downloadBlobToFile(std::string_view url, const std::string& destPath, TransferTracker* track,
                         const announcedContent& want, const httpx::HttpClient& http) {
  if (track != nullptr) track->restart();
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<AtomicFile> file, AtomicFile::Create(destPath));
  platform::Sha256 sha;
  int64_t received = 0;
  bool write_failed = false;
  httpx::Request get;
  get.url = std::string(url);
  get.on_body = countingWriter(
      [&](std::string_view chunk) -> Error {
        received += static_cast<int64_t>(chunk.size());
        sha.Update(chunk);
        Error err = file->Append(chunk);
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
  return file->Commit(kFileMode);
}

Result<PullResult> PullFiles(const std::string& rootDir, std::string_view projectID,
                             const std::vector<std::string>& paths, const pathSizes& sizes,
                             const pathHashes& scannedHashes, const Client& client, progressAccountant* prog,
                             LockRelease release, std::ostream& out) {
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
    auto made = MakeFolders(rootDir, std::string_view(folder).substr(0, folder.size() - 1));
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

  // One client for the pull's blobs: they share its connections, which close with it.
  const httpx::HttpClient blobHttp(kBlobDownloadTimeout);
  std::vector<std::string> corrupt;
  // The answer may only fill the paths asked for: anything else could overwrite a local file
  // that takes no part in the pull, such as an ignored one.
  std::set<std::string> awaited(files.begin(), files.end());
  for (const DownloadFile& file : answer->Files) {
    if (awaited.erase(file.Path) == 0) {
      return Errorf(
          "the download answer holds {}, which was not asked for (or was sent twice); nothing more "
          "was written",
          Quote(file.Path));
    }
    const int64_t size = SizeOf(sizes, file.Path);
    auto guarded = safeJoin(rootDir, file.Path);
    if (!guarded.ok()) {
      if (!guarded.error().Is(ErrUnrepresentable())) return guarded.error();
      result.unwritable.push_back(file.Path);
      Advance(prog, 1, size);
      continue;
    }
    auto dir = MakeFolders(rootDir, ParentOf(file.Path));
    if (!dir.ok()) return Error::Wrap(dir.error(), "failed to create directory for " + file.Path);
    auto scanned = scannedHashes.find(ToLower(file.Path));
    const std::string local =
        filepath::Join(*dir, scanned == scannedHashes.end() ? filepath::Base(*guarded)
                                                            : LocalSpelling(*dir, filepath::Base(*guarded)));

    const diskMove move = diskMovedSince(local, scanned == scannedHashes.end() ? "" : scanned->second);
    if (move.moved) {
      out << leftAloneLine(file.Path, move);
      result.unwritable.push_back(file.Path);
      Advance(prog, 1, size);
      continue;
    }

    if (file.ContentType == kContentTypeMarkdown) {
      std::string content;
      Error fetched = FetchTwiceIfCorrupt([&](int attempt) -> Error {
        if (attempt == 1) {
          VQ_TRY(CheckDocument(file));
          content = file.Content;
          return {};
        }
        auto again = client.Download(projectID, {file.Path}, LockRelease::kKeep);
        if (!again.ok()) return Error::Wrap(again.error(), "download failed");
        if (again->Files.size() != 1 || again->Files[0].Path != file.Path) {
          return Corrupt("the second answer did not hold the file");
        }
        VQ_TRY(CheckDocument(again->Files[0]));
        content = again->Files[0].Content;
        return {};
      });
      if (fetched.Is(ErrCorruptDownload())) {
        corrupt.push_back(file.Path);
        Advance(prog, 1, size);
        continue;
      }
      VQ_TRY(fetched);
      if (Error err = writeFileAtomic(local, content, kFileMode); !err.ok()) {
        return Error::Wrap(err, "failed to write " + file.Path);
      }
      Advance(prog, 1, size);
    } else {
      fileTracker track(prog, size);
      const std::string url = file.BlobURL.starts_with("/") ? client.APIURL + file.BlobURL : file.BlobURL;
      Error fetched = FetchTwiceIfCorrupt([&](int) {
        return downloadBlobToFile(url, local, &track, announcedContent{file.Size, file.ContentHash},
                                  blobHttp);
      });
      track.complete();
      if (fetched.Is(ErrCorruptDownload())) {
        corrupt.push_back(file.Path);
        continue;
      }
      if (!fetched.ok()) return Error::Wrap(fetched, "failed to download binary " + file.Path);
    }
    ++result.pulled;
  }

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
