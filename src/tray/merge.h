// The projects of the tray menu: the registered ones merged with the account's, and setting up
// an account project on this machine in the default project folder.
//
// Thread-safety: the functions read and write the registry and the file system, nothing else;
// concurrent callers race as registry writers do (the last write wins).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/registry.h"
#include "protocol/sync_wire.h"

namespace vq::tray {

enum ProjectStatus { StatusAvailable = 0, StatusSynced = 1 };

struct MergedProject {
  std::string Name;
  ProjectStatus Status = StatusAvailable;
  std::string RootDir;   // empty when only on the account
  std::string RemoteID;  // empty when unknown
  bool operator==(const MergedProject&) const = default;
};

// Registered projects first, in order, with the id of the account project of the same name
// (names compare without letter case); then the account's other projects, in the service's
// order: synced, and registered, when a folder of exactly that name is in the default project
// folder, else available.
std::vector<MergedProject> mergeProjects(const std::vector<config::ProjectEntry>& local,
                                         const std::vector<protocol::RemoteProject>& remote);

// Whether a project name from the service can name a folder of its own in the default project
// folder: one plain path element, so that no name reaches outside that folder.
bool isPlainFolderName(std::string_view name);

// Creates the project's folder in the default project folder (0755), registers it and returns
// its path.
Result<std::string> setupProject(const std::string& projectName);

}  // namespace vq::tray
