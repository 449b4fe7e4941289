/*
 * Keeps one JSON record per project in the user's folder, in a file named by a hash of the
 * project's root. WriteStatus turns a StatusInfo into JSON and replaces the file; ReadAllStatus
 * lists the folder, decodes each matching file and can prune those of unregistered roots. Writing
 * and clearing both find the file through statusPath, so they must be given the same spelling of
 * the root.
 */
#include "sync/status_file.h"

#include <algorithm>

#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "fsutil/atomic_write.h"

namespace vq::sync {

namespace {

constexpr std::string_view kStatusPrefix = "status-";
constexpr std::string_view kStatusSuffix = ".json";

// Only the two ends are tested, not the key between them; the file's content decides the rest.
bool isStatusFileName(std::string_view name) {
  return name.size() >= kStatusPrefix.size() + kStatusSuffix.size() && name.starts_with(kStatusPrefix) &&
         name.ends_with(kStatusSuffix);
}

}  // namespace

std::string statusDir() {
  auto home = platform::HomeDir();
  return filepath::Join(home.ok() ? std::string_view(*home) : std::string_view(), ".vq");
}

std::string projectKey(const std::string& rootDir) { return platform::Sha256Hex(rootDir).substr(0, 16); }

std::string statusPath(const std::string& rootDir) {
  return filepath::Join(statusDir(),
                        std::string(kStatusPrefix) + projectKey(rootDir) + std::string(kStatusSuffix));
}

Json ToJson(const StatusInfo& info) {
  // Keys are written in the order of these assignments, which the tests pin.
  Json doc = Json::object();
  doc["running"] = info.Running;
  doc["pid"] = info.PID;
  doc["project"] = info.Project;
  doc["rootDir"] = info.RootDir;
  if (info.LastSyncAt) doc["lastSyncAt"] = FormatRFC3339Nano(*info.LastSyncAt);
  if (!info.LastError.empty()) doc["lastError"] = info.LastError;
  doc["filesPushed"] = info.FilesPushed;
  doc["filesPulled"] = info.FilesPulled;
  doc["merged"] = info.Merged;
  doc["displaced"] = info.Displaced;
  return doc;
}

void DecodeRecord(JsonDecoder& in, const Json& j, StatusInfo& info) {
  if (!in.BeginRecord(j, info)) return;
  in.Field(j, "running", info.Running);
  in.Field(j, "pid", info.PID);
  in.Field(j, "project", info.Project);
  in.Field(j, "rootDir", info.RootDir);
  std::string last_sync;
  in.Field(j, "lastSyncAt", last_sync);
  // An absent or empty time leaves LastSyncAt unset. After an earlier mismatch the text is not
  // parsed, so the first error stands.
  if (in.ok() && !last_sync.empty()) {
    auto at = ParseRFC3339(last_sync);
    if (!at.ok()) {
      // A non-empty last_sync can only have come from this key, so the lookup finds it and may be
      // dereferenced.
      in.Mismatch("RFC 3339 time", *FindJsonKey(j, "lastSyncAt"));
      return;
    }
    info.LastSyncAt = *at;
  }
  in.Field(j, "lastError", info.LastError);
  in.Field(j, "filesPushed", info.FilesPushed);
  in.Field(j, "filesPulled", info.FilesPulled);
  in.Field(j, "merged", info.Merged);
  in.Field(j, "displaced", info.Displaced);
}

Error WriteStatus(const StatusInfo& info) {
  auto& fs = platform::FileSystem::Default();
  // The folder must exist before the file can be written into it; a failure here is returned and
  // nothing is written.
  VQ_TRY(fs.MkdirAll(statusDir(), 0700));
  return fsutil::writeFileAtomic(statusPath(info.RootDir), MarshalIndent(ToJson(info), HtmlEscape::kYes), 0600, fs);
}

Result<std::vector<StatusInfo>> ReadAllStatus(const std::vector<std::string>& registeredDirs) {
  auto& fs = platform::FileSystem::Default();
  const std::string dir = statusDir();
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) {
    if (entries.error().Is(ErrNotExist())) return std::vector<StatusInfo>();
    return entries.error();
  }
  std::vector<StatusInfo> found;
  for (const platform::DirEntry& entry : *entries) {
    if (!isStatusFileName(entry.name)) continue;
    const std::string path = filepath::Join(dir, entry.name);
    auto data = fs.ReadFile(path);
    if (!data.ok()) continue;
    auto info = ParseJsonAs<StatusInfo>(*data);
    // This comes before the registry check because a record that does not decode gives no RootDir
    // to judge by, and so must not be deleted.
    if (!info.ok()) continue;
    // An empty list means no filter, not that no project is registered: with it nothing is
    // deleted.
    if (!registeredDirs.empty() &&
        std::find(registeredDirs.begin(), registeredDirs.end(), info->RootDir) == registeredDirs.end()) {
      (void)fs.Remove(path);  // the project left the registry; its engine is gone too
      continue;
    }
    found.push_back(*std::move(info));
  }
  return found;
}

void ClearStatus(const std::string& rootDir) {
  (void)platform::FileSystem::Default().Remove(statusPath(rootDir));
}

}  // namespace vq::sync
