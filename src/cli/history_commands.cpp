/*
 * Runs the version history commands against the service. Each handler first opens a
 * HistorySession, which needs a saved login and a working directory, then turns the typed path
 * into the service's spelling and asks for the history. Show, diff and restore pick versions from
 * that answer and fetch their content separately. They rely on the list being newest first: its
 * front is taken as the current version. Only RunRestore writes to the project, and it does so
 * after showing the change and reading the file a second time.
 */
#include "cli/history_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>

#include "base/text.h"
#include "config/config.h"
#include "config/remote.h"
#include "history/client.h"
#include "history/line_diff.h"
#include "history/listing.h"
#include "history/version_at_time.h"
#include "history/time_text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "project/root.h"
#include "fsutil/atomic_write.h"
#include "sync/safe_path.h"

namespace vq::cli {

namespace {

using protocol::VersionEntry;

// What every history command starts from: the client, the project and the path asked about.
struct HistorySession {
  history::Client client;
  std::string root;
  std::string ref;  // the project reference the service knows the project by
};

Result<HistorySession> historySession() {
  Result<config::Config> cfg = config::Load();
  // Whatever the reason the configuration failed to load, the user is told to log in.
  if (!cfg.ok()) return Error::New(kNotLoggedIn);
  VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
  std::string root = project::FindRoot(wd);
  // Has to be computed before root is moved into the session below.
  std::string ref = config::ProjectRef(root);
  return HistorySession{history::NewClient(apiURLForEnv(cfg->Env), cfg->APIKey), std::move(root),
                        std::move(ref)};
}

// The project-relative path as the service spells it.
std::string servicePath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Serves the reading side, Stat and ReadFile; RunRestore takes the path it writes to from
// sync::safeJoin.
std::string localPath(const HistorySession& s, const std::string& path) {
  return filepath::Join(s.root, filepath::FromSlash(path));
}

// The result points into `versions`, so it is valid only while that vector lives unchanged;
// nullptr when no entry has the number.
const VersionEntry* findVersion(const std::vector<VersionEntry>& versions, int64_t number) {
  auto it = std::find_if(versions.begin(), versions.end(),
                         [&](const VersionEntry& v) { return v.Version == number; });
  return it == versions.end() ? nullptr : &*it;
}

// `versions` must not be empty, because the message reads its front; the callers check this first.
// With version 5 at the front, asking for 9 gives "version 9 not found (versions 1–5 available)".
Result<const VersionEntry*> lookUp(const std::vector<VersionEntry>& versions, int64_t number) {
  if (const VersionEntry* v = findVersion(versions, number)) return v;
  return Errorf("version {} not found (versions 1–{} available)", number, versions.front().Version);
}

Result<int64_t> versionNumber(const std::string& arg) {
  if (std::optional<int64_t> n = ParseInt(arg)) return *n;
  return Errorf("invalid version number: {}", arg);
}

// A version's text; `binaryRefusal` when it is a picture or PDF.
Result<std::string> versionText(const HistorySession& s, const std::string& projectID, const VersionEntry& v,
                                const char* binaryRefusal) {
  VQ_ASSIGN_OR_RETURN(protocol::VersionContent content, s.client.FetchVersion(projectID, v.ID, v.Source));
  // The content type comes with the fetched version, so the refusal can only follow the fetch.
  if (content.ContentType == protocol::kContentTypeBinary) return Error::New(binaryRefusal);
  return std::move(content.Content);
}

Result<std::string> readLocal(const std::string& path) {
  Result<std::string> data = platform::FileSystem::Default().ReadFile(path);
  if (!data.ok()) return Error::Wrap(data.error(), "cannot read local file");
  return data;
}

}  // namespace

Error RunHistory(const std::vector<std::string>& args, int64_t limit, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(HistorySession s, historySession());
  if (args.empty()) {
    VQ_ASSIGN_OR_RETURN(protocol::ProjectHistoryResponse resp, s.client.ProjectHistory(s.ref, "", limit));
    history::PrintProjectHistory(out, "Recent file history", resp.Files);
    return Error();
  }
  std::string path = servicePath(args[0]);
  Result<platform::FileInfo> info = platform::FileSystem::Default().Stat(localPath(s, path));
  // A trailing slash marks a folder even when it does not exist locally, so the history of a
  // removed folder can still be asked for. Without the slash the local disk decides, and a path
  // that is not there is treated as a file, which covers deleted files.
  if (path.ends_with('/') || (info.ok() && info->is_dir())) {
    // Gives both spellings the same form: an existing folder typed as "Library" is asked for as
    // "Library/".
    if (!path.ends_with('/')) path += '/';
    VQ_ASSIGN_OR_RETURN(protocol::ProjectHistoryResponse resp, s.client.ProjectHistory(s.ref, path, limit));
    history::PrintProjectHistory(out, fmt::format("{} — files with history", path), resp.Files);
    return Error();
  }
  VQ_ASSIGN_OR_RETURN(protocol::FileHistoryResponse resp, s.client.FileHistory(s.ref, path, limit));
  history::PrintFileHistory(out, path, resp.Versions, resp.Deleted);
  return Error();
}

Error RunShow(const std::string& typed, int64_t version, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(HistorySession s, historySession());
  // Zero or less stands for a version that was not given.
  if (version <= 0) return Errorf("--version is required (use `vq history {}` to see versions)", typed);
  const std::string path = servicePath(typed);
  VQ_ASSIGN_OR_RETURN(protocol::FileHistoryResponse resp, s.client.FileHistory(s.ref, path, 100));
  if (resp.Versions.empty())
    return Errorf("no versions found for {}. Run `vq sync` to start tracking history", path);
  VQ_ASSIGN_OR_RETURN(const VersionEntry* entry, lookUp(resp.Versions, version));
  VQ_ASSIGN_OR_RETURN(std::string text,
                      versionText(s, resp.ProjectID, *entry, "binary file — cannot display content"));
  // Nothing is added, not even a newline, so redirected output matches the stored text.
  out << text;
  return Error();
}

// Needs at least the path in `args`. The number of words picks the two sides: one compares the
// newest server version with the local file, two a given version with the local file, three two
// given versions.
Error RunDiff(const std::vector<std::string>& args, bool noColor, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(HistorySession s, historySession());
  const std::string path = servicePath(args[0]);
  VQ_ASSIGN_OR_RETURN(protocol::FileHistoryResponse resp, s.client.FileHistory(s.ref, path, 100));
  if (resp.Versions.empty()) return Errorf("no versions found for {}", path);
  const char* kBinary = "binary file — cannot diff";
  std::string oldText, newText, header;
  if (args.size() == 1) {
    const VersionEntry& latest = resp.Versions.front();
    VQ_ASSIGN_OR_RETURN(oldText, versionText(s, resp.ProjectID, latest, kBinary));
    VQ_ASSIGN_OR_RETURN(newText, readLocal(localPath(s, path)));
    header = fmt::format("Comparing {}: server (v{}) → local", path, latest.Version);
  } else if (args.size() == 2) {
    VQ_ASSIGN_OR_RETURN(int64_t n, versionNumber(args[1]));
    VQ_ASSIGN_OR_RETURN(const VersionEntry* v, lookUp(resp.Versions, n));
    VQ_ASSIGN_OR_RETURN(oldText, versionText(s, resp.ProjectID, *v, kBinary));
    VQ_ASSIGN_OR_RETURN(newText, readLocal(localPath(s, path)));
    header = fmt::format("Comparing {}: v{} ({}) → local", path, n, history::FormatTimestamp(v->SyncedAt));
  } else {
    // Both numbers are parsed and looked up before any content is fetched. They keep the order
    // typed: `vq diff a.md 5 2` shows version 5 as the old side.
    VQ_ASSIGN_OR_RETURN(int64_t n, versionNumber(args[1]));
    VQ_ASSIGN_OR_RETURN(int64_t m, versionNumber(args[2]));
    VQ_ASSIGN_OR_RETURN(const VersionEntry* vn, lookUp(resp.Versions, n));
    VQ_ASSIGN_OR_RETURN(const VersionEntry* vm, lookUp(resp.Versions, m));
    VQ_ASSIGN_OR_RETURN(oldText, versionText(s, resp.ProjectID, *vn, kBinary));
    VQ_ASSIGN_OR_RETURN(newText, versionText(s, resp.ProjectID, *vm, kBinary));
    header = fmt::format("Comparing {}: v{} ({}) → v{} ({})", path, n, history::FormatTimestamp(vn->SyncedAt),
                         m, history::FormatTimestamp(vm->SyncedAt));
  }
  fmt::print(out, "\n  {}\n{}", header, history::FormatDiff(oldText, newText, noColor));
  return Error();
}

// Works in a fixed order: choose the target version, fetch it, show the change, ask, read the
// local file again, write. Whatever fails before the write leaves the local file as it was.
Error RunRestore(const std::string& typed, const std::string& to, Confirmed confirmed, std::istream& in,
                 std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(HistorySession s, historySession());
  if (to.empty()) return Error::New("--to is required (version number or time spec like 3h, 1d, yesterday)");
  const std::string path = servicePath(typed);
  VQ_ASSIGN_OR_RETURN(protocol::FileHistoryResponse resp, s.client.FileHistory(s.ref, path, 100));
  const std::vector<VersionEntry>& versions = resp.Versions;
  if (versions.empty()) return Errorf("no versions found for {}", path);
  // A deleted file with a single version passes, since that version can still be recovered.
  if (versions.size() == 1 && !resp.Deleted)
    return Errorf("only one version exists for {} — nothing to restore to", path);
  const VersionEntry& latest = versions.front();

  const VersionEntry* target = nullptr;
  // A plain number is taken as a version; a time spec is tried only when ParseInt gives nothing.
  if (std::optional<int64_t> n = ParseInt(to)) {
    VQ_ASSIGN_OR_RETURN(target, lookUp(versions, *n));
  } else {
    Result<TimePoint> when = history::ParseTimeSpec(to);
    if (!when.ok()) {
      return Errorf("invalid --to value: {}\nUse a version number or time spec (3h, 1d, yesterday, 1w)", to);
    }
    std::optional<VersionEntry> found = history::FindVersionAtTime(versions, *when);
    if (!found) return Errorf("no version found for time spec {}", Quote(to));
    // `found` is a copy that ends with this block, so the target is looked up again as a pointer
    // into `versions`.
    target = findVersion(versions, found->Version);
  }
  // For a deleted file the newest version is a valid target, because the file itself is gone.
  if (!resp.Deleted && target->Version == latest.Version) {
    fmt::print(out, "  Version {} is already the current version.\n", target->Version);
    return Error();
  }

  // The restore writes only inside the project, and only over the local file the user was shown.
  VQ_ASSIGN_OR_RETURN(std::string dest, sync::safeJoin(s.root, path));
  VQ_ASSIGN_OR_RETURN(protocol::VersionContent content,
                      s.client.FetchVersion(resp.ProjectID, target->ID, target->Source));
  const bool binary = content.ContentType == protocol::kContentTypeBinary;
  const std::string when = history::FormatTimestamp(target->SyncedAt);
  if (resp.Deleted) {
    fmt::print(out, "\n  Recovering deleted file {} from version {} ({})\n", path, target->Version, when);
  } else {
    fmt::print(out, "\n  Restoring {} to version {} ({})\n", path, target->Version, when);
  }
  platform::FileSystem& fs = platform::FileSystem::Default();
  // Kept even when the read fails: the failure is compared with the second read below.
  const Result<std::string> shown = fs.ReadFile(dest);
  if (binary) {
    fmt::print(out, "  Binary file ({} bytes)\n", content.SizeBytes);
  } else if (shown.ok()) {
    out << history::FormatDiff(*shown, content.Content, false);
  }
  if (confirmed == Confirmed::kNo) {
    fmt::print(out, "\n  Restore? [y/N] ");
    // The prompt has no newline, so without the flush it could stay in the buffer while the
    // program waits for input.
    out.flush();
    if (!readYes(in)) {
      fmt::print(out, "  Cancelled.\n");
      // Declining counts as success, not as an error.
      return Error();
    }
  }

  const Result<std::string> now = fs.ReadFile(dest);
  // Reading must end the same way twice. Two failed reads go on, as for a deleted file; a file
  // that appeared, vanished or has other content stops the restore. This also runs when the prompt
  // was skipped.
  if (now.ok() != shown.ok() || (now.ok() && *now != *shown)) {
    return Errorf("{} changed while the restore was waiting — nothing was written; run the restore again",
                  path);
  }
  // The folder may have gone together with the deleted file.
  if (Error err = fs.MkdirAll(filepath::Dir(dest), 0755); !err.ok()) {
    return Error::Wrap(err, "failed to create directory");
  }
  // Binary content comes from its blob URL straight into the destination, while text is already in
  // the answer and is written atomically.
  if (binary) {
    if (content.BlobURL.empty()) return Error::New("binary version has no blob URL");
    if (Error err = s.client.DownloadBlob(content.BlobURL, dest); !err.ok()) {
      return Error::Wrap(err, "failed to download binary file");
    }
  } else if (Error err = fsutil::writeFileAtomic(dest, content.Content, 0644); !err.ok()) {
    return Error::Wrap(err, "failed to write file");
  }
  fmt::print(out, "\n  Restored {} to version {}.\n", path, target->Version);
  if (resp.Deleted) {
    fmt::print(out, "  File recovered. To undo: delete the file and sync again.\n\n");
  } else {
    // Names the version that was newest before the restore: going from version 7 back to 3 prints
    // `--to 7`.
    fmt::print(out, "  To undo: vq restore {} --to {}\n\n", path, latest.Version);
  }
  return Error();
}

}  // namespace vq::cli
