/*
 * Resolves a project name or id to the access an account has, and answers which paths that access
 * reaches. AccessByName parses the name and finds the owner before the project, AccessById goes
 * straight to the project, and both end in AccessTo, which reads the grants. An empty result
 * stands for every kind of "not reachable", while an error is passed on only when a storage call
 * fails.
 */
#include "server/project_access.h"

#include "base/text.h"
#include "base/unicode.h"
#include "server/client_path.h"

namespace vq::server {

namespace {

Error CheckName(std::string_view name) {
  if (TrimSpace(name).empty()) return Errorf("projectName is required");
  if (name.size() > 255) return Errorf("project name is too long");
  if (!ValidUTF8(name)) return Errorf("project name is not valid UTF-8");
  for (char c : name) {
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative where char is signed, which
    // would make them look like control characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') return Errorf("invalid project name {}", Quote(name));
  }
  return Error();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

using Found = std::optional<ProjectAccess>;

// The access of `account` to `project`: the owner's, a grantee's, or none.
Result<Found> AccessTo(Session& s, const Account& account, Project project) {
  if (project.account_id == account.id) return Found(ProjectAccess{std::move(project), account, {}});
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> folders, s.SharedFolders(project.id, account.id));
  // No grants must end here: an access with empty regions would count as the owner's.
  if (folders.empty()) return Found();
  VQ_ASSIGN_OR_RETURN(std::optional<Account> owner, s.AccountById(project.account_id));
  if (!owner) return Found();
  return Found(ProjectAccess{std::move(project), std::move(*owner), std::move(folders)});
}

}  // namespace

Result<ProjectName> ParseProjectName(std::string_view raw) {
  if (raw.empty() || raw[0] != '@') {
    VQ_TRY(CheckName(raw));
    return ProjectName{"", std::string(raw)};
  }
  size_t slash = raw.find('/');
  // In "@guild/Keep" the slash is at 6, giving "guild" and "Keep". A slash at 1 means an empty
  // slug. Later slashes fall into the name, where CheckName refuses them.
  if (slash == std::string_view::npos || slash == 1) {
    return Errorf("invalid project reference {}", Quote(raw));
  }
  ProjectName out{std::string(raw.substr(1, slash - 1)), std::string(raw.substr(slash + 1))};
  VQ_TRY(CheckName(out.name));
  return out;
}

bool ProjectAccess::Covers(std::string_view path) const {
  if (IsOwner()) return true;
  std::string key = PathKey(path);
  for (const std::string& region : regions) {
    // The added "/" keeps a grant of "Library/NPCs" from covering "Library/NPCsX/a.md".
    if (region.empty() || StartsWith(key, PathKey(region) + "/")) return true;
  }
  return false;
}

bool ProjectAccess::Sees(std::string_view path) const {
  if (Covers(path)) return true;
  if (!IsFolderPath(path)) return false;
  std::string key = PathKey(path);
  for (const std::string& region : regions) {
    // The comparison is reversed here: the granted folder must lie under the path. "Library/" is a
    // prefix of "Library/NPCs/", but "Lib/" is not.
    if (StartsWith(PathKey(region) + "/", key)) return true;
  }
  return false;
}

std::string ProjectAccess::Ref() const { return "@" + owner.slug + "/" + project.name; }

Result<std::optional<ProjectAccess>> AccessByName(Session& s, const Account& account,
                                                  const std::string& name) {
  auto parsed = ParseProjectName(name);
  // An invalid name looks the same to the caller as an unknown project.
  if (!parsed.ok()) return Found();
  int64_t owner_id = account.id;
  // The account's own slug needs no lookup, so "@gm/Keep" sent by gm works like "Keep".
  if (!parsed->owner_slug.empty() && parsed->owner_slug != account.slug) {
    VQ_ASSIGN_OR_RETURN(std::optional<Account> owner, s.AccountBySlug(parsed->owner_slug));
    if (!owner) return Found();
    owner_id = owner->id;
  }
  VQ_ASSIGN_OR_RETURN(std::optional<Project> project, s.ProjectByName(owner_id, parsed->name));
  if (!project) return Found();
  return AccessTo(s, account, std::move(*project));
}

Result<std::optional<ProjectAccess>> AccessById(Session& s, const Account& account, const std::string& id) {
  if (id.empty()) return Found();
  VQ_ASSIGN_OR_RETURN(std::optional<Project> project, s.ProjectById(id));
  if (!project) return Found();
  return AccessTo(s, account, std::move(*project));
}

}  // namespace vq::server
