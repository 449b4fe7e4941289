#include "config/registry.h"

#include "config/json_file.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

namespace {

std::string AbsOrGiven(const std::string& dir) {
  auto abs = filepath::Abs(dir);
  return abs.ok() ? *abs : dir;
}

Error SaveProjects(const std::vector<ProjectEntry>& entries) {
  Json doc = Json::array();
  for (const ProjectEntry& entry : entries) {
    Json item = Json::object();
    item["name"] = entry.Name;
    item["rootDir"] = entry.RootDir;
    doc.push_back(std::move(item));
  }
  return WriteJsonFile(projectsFilePath(), doc);
}

}  // namespace

void DecodeRecord(JsonDecoder& in, const Json& j, ProjectEntry& entry) {
  if (!in.BeginRecord(j, entry)) return;
  in.Field(j, "name", entry.Name);
  in.Field(j, "rootDir", entry.RootDir);
}

std::string projectsFilePath() {
  auto home = platform::HomeDir();
  std::string_view base = home.ok() ? std::string_view(*home) : std::string_view();
  return filepath::Join({base, ".vq", "projects.json"});
}

Result<std::vector<ProjectEntry>> LoadProjects() {
  auto data = platform::FileSystem::Default().ReadFile(projectsFilePath());
  if (!data.ok()) {
    if (data.error().Is(ErrNotExist())) return std::vector<ProjectEntry>();
    return data.error();
  }
  return ParseJsonAs<std::vector<ProjectEntry>>(*data);
}

Error RegisterProject(const std::string& name, const std::string& rootDir) {
  std::string abs = AbsOrGiven(rootDir);
  Result<std::vector<ProjectEntry>> loaded = LoadProjects();
  std::vector<ProjectEntry> entries;
  if (loaded.ok()) {
    entries = std::move(*loaded);
  } else {
    // A new registry replaces one that cannot be loaded, but its bytes are kept beside it, so
    // that a registry damaged by hand or read at a bad moment can still be recovered.
    const std::string path = projectsFilePath();
    VQ_TRY(platform::FileSystem::Default().Rename(path, path + ".corrupt"));
  }
  bool found = false;
  bool changed = false;
  for (ProjectEntry& entry : entries) {
    if (entry.RootDir == abs) {
      changed |= entry.Name != name;
      entry.Name = name;
      found = true;
    }
  }
  if (!found) entries.push_back({name, abs});
  // Every pass registers its project: one already registered so costs no write.
  if (found && !changed && loaded.ok()) return {};
  return SaveProjects(entries);
}

Error UnregisterProject(const std::string& rootDir) {
  std::string abs = AbsOrGiven(rootDir);
  VQ_ASSIGN_OR_RETURN(std::vector<ProjectEntry> entries, LoadProjects());
  std::erase_if(entries, [&](const ProjectEntry& entry) { return entry.RootDir == abs; });
  return SaveProjects(entries);
}

}  // namespace vq::config
