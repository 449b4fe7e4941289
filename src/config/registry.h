// The registry of projects synced in the background (projects.json): a JSON array of entries in
// registration order. Every call reads or writes the whole file. Several processes may write it
// at once; each write replaces the file and the last writer wins. Thread-safe in that sense.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/result.h"

namespace vq::config {

struct ProjectEntry {
  std::string Name;     // "name": the name the project syncs under
  std::string RootDir;  // "rootDir": absolute path of the project root

  bool operator==(const ProjectEntry&) const = default;
};

void DecodeRecord(JsonDecoder& in, const Json& j, ProjectEntry& entry);

// <home>/.vq/projects.json, or .vq/projects.json relative to the working directory.
std::string projectsFilePath();

// The registered projects; a missing file is an empty list. A file that cannot be read or parsed
// is an error.
Result<std::vector<ProjectEntry>> LoadProjects();

// Registers rootDir (made absolute when possible) under name: the entry with exactly that root
// is renamed in place, otherwise a new entry is appended. A registry that cannot be loaded is
// moved aside to projects.json.corrupt (replacing an older one) and started afresh; when it
// cannot be moved, nothing is written and that is the error.
Error RegisterProject(const std::string& name, const std::string& rootDir);

// Drops every entry whose root equals rootDir (made absolute when possible), keeping the order of
// the rest. A registry that cannot be loaded is reported and left untouched.
Error UnregisterProject(const std::string& rootDir);

}  // namespace vq::config
