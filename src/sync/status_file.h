// The per-user folder (~/.vq) that the programs of one user share, the key that names a project
// in it, and the status files: one status-<key>.json per project whose background engine runs,
// written by the engine after each pass and read by `vq sync status` and the tray.
//
// A status file is replaced whole through a rename, so a reader never sees half of one; several
// processes may read and write them at once. Thread-safe as the file system is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/result.h"
#include "base/timestamp.h"

namespace vq::sync {

// <home>/.vq, or the relative folder .vq when the home folder is unknown.
std::string statusDir();

// The first 8 bytes of the SHA-256 of `rootDir` exactly as given, as 16 lower-case hex digits.
// Callers pass the same absolute root every time: another spelling is another key.
std::string projectKey(const std::string& rootDir);

struct StatusInfo {
  bool Running = false;                 // "running"
  int64_t PID = 0;                      // "pid"
  std::string Project;                  // "project"
  std::string RootDir;                  // "rootDir"
  std::optional<TimePoint> LastSyncAt;  // "lastSyncAt", left out before the first pass ends
  std::string LastError;                // "lastError", left out when empty
  int64_t FilesPushed = 0;              // "filesPushed"
  int64_t FilesPulled = 0;              // "filesPulled"
  int64_t Merged = 0;                   // "merged"
  int64_t Displaced = 0;                // "displaced"

  bool operator==(const StatusInfo&) const = default;
};

Json ToJson(const StatusInfo& info);
void DecodeRecord(JsonDecoder& in, const Json& j, StatusInfo& info);

// statusDir()/status-<projectKey(rootDir)>.json
std::string statusPath(const std::string& rootDir);

// Replaces the status file of info.RootDir (mode 0600, the folder created with 0700).
Error WriteStatus(const StatusInfo& info);

// Every readable status record, in file-name order. With a non-empty `registeredDirs`, the file
// of a root that is not exactly one of them is deleted instead of returned. Unreadable and
// malformed files are skipped and left alone. Fails only when the folder cannot be listed (a
// folder that does not exist holds no records).
Result<std::vector<StatusInfo>> ReadAllStatus(const std::vector<std::string>& registeredDirs);

// Deletes the status file of `rootDir`, if any; errors are ignored.
void ClearStatus(const std::string& rootDir);

}  // namespace vq::sync
