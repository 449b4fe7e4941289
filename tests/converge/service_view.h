// ServiceView: what the service holds of one project, read through its API for the final checks
// of a convergence run: the live files (path -> content hash) and every version in its history
// (content hashes, and the text of every document version).
// Not thread-safe; one request at a time.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::converge {

struct ServiceHistory {
  std::set<std::string> hashes;    // of every version of every file
  std::vector<std::string> texts;  // of every document version
};

// The live files of `project`: path -> content hash. Folder entries are left out. Takes no lock.
Result<std::map<std::string, std::string>> ServiceFiles(const std::string& apiURL, const std::string& apiKey,
                                                        const std::string& project);

// Every version the service keeps of any file of `project`, deleted ones included.
Result<ServiceHistory> ServiceVersions(const std::string& apiURL, const std::string& apiKey,
                                       const std::string& project);

}  // namespace vq::converge
