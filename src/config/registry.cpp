#include "config/registry.h"

#include "config/json_file.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

namespace {

constexpr std::string_view kRecord = "config.ProjectEntry";

std::string AbsOrGiven(const std::string& dir) {
  auto abs = filepath::Abs(dir);
  return abs.ok() ? *abs : dir;
}

Result<std::vector<ProjectEntry>> DecodeProjects(const Json& doc) {
  std::vector<ProjectEntry> entries;
  if (doc.is_null()) return entries;
  if (!doc.is_array())
    return Errorf("json: cannot unmarshal {} into a list of {}", JsonTypeName(doc), kRecord);
  for (const Json& item : doc) {
    VQ_TRY(ExpectObject(item, kRecord));
    ProjectEntry entry;
    VQ_ASSIGN_OR_RETURN(entry.Name, StringField(item, kRecord, "name"));
    VQ_ASSIGN_OR_RETURN(entry.RootDir, StringField(item, kRecord, "rootDir"));
    entries.push_back(std::move(entry));
  }
  return entries;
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
  VQ_ASSIGN_OR_RETURN(Json doc, ParseJson(*data));
  return DecodeProjects(doc);
}

Error RegisterProject(const std::string& name, const std::string& rootDir) {
  std::string abs = AbsOrGiven(rootDir);
  std::vector<ProjectEntry> entries = LoadProjects().value_or({});
  bool found = false;
  for (ProjectEntry& entry : entries) {
    if (entry.RootDir == abs) {
      entry.Name = name;
      found = true;
    }
  }
  if (!found) entries.push_back({name, abs});
  return SaveProjects(entries);
}

Error UnregisterProject(const std::string& rootDir) {
  std::string abs = AbsOrGiven(rootDir);
  VQ_ASSIGN_OR_RETURN(std::vector<ProjectEntry> entries, LoadProjects());
  std::erase_if(entries, [&](const ProjectEntry& entry) { return entry.RootDir == abs; });
  return SaveProjects(entries);
}

}  // namespace vq::config
