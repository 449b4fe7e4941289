// The operator's changes to projects, made from the command line of tomekeep-server: granting
// folders of a project to another account and taking them back, and marking a project as
// handed off or superseded so that it no longer syncs.
// Each call is one transaction; thread-safe as Storage is.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "server/storage.h"

namespace vq::server {

// A folder as the operator typed it, checked like a client's path (forward slashes, no "." or
// ".." segments, not absolute) and without its trailing "/".
Result<std::string> NormalizeShareFolder(std::string_view folder);

// Grants `folders` (the whole project when empty) of the owner's project to the grantee and
// returns every folder the grantee now holds ("" = the whole project).
Result<std::vector<std::string>> ShareProject(Storage& storage, const std::string& owner_email,
                                              const std::string& project, const std::string& grantee_email,
                                              const std::vector<std::string>& folders);

// Takes back those grants (every grant of the grantee when `folders` is empty) and returns the
// folders the grantee still holds. Naming a folder that was not granted is an error, and then
// nothing changes.
Result<std::vector<std::string>> UnshareProject(Storage& storage, const std::string& owner_email,
                                                const std::string& project, const std::string& grantee_email,
                                                const std::vector<std::string>& folders);

// Marks the owner's project; every later sync request of it is refused.
Error SetProjectState(Storage& storage, const std::string& owner_email, const std::string& project,
                      ProjectState state);

}  // namespace vq::server
