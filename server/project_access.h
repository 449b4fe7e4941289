// Who may reach a project and which of its paths: the owner reaches all of it; an account the
// owner granted folders to (a grantee) reaches those folders only; anyone else reaches nothing
// and must not learn whether the project exists. Every project-scoped request resolves its
// project here.
//
// A folder grant "Library/NPCs" covers the folder entry "Library/NPCs/" and everything under
// it; "" covers the whole project. The folder entries above a granted folder ("Library/") are
// visible to the grantee but not covered: a checkout holds them on disk anyway, so listing them
// keeps its scan and the server's list in step, while writes to them (delete, move) would
// reach outside the grant.
//
// Pure functions over a Session; thread-safety as the Session's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "server/storage.h"

namespace vq::server {

// A project name as a client sends it: "Name" (the caller's own project) or "@owner-slug/Name".
struct ProjectName {
  std::string owner_slug;  // empty for a plain name
  std::string name;
};

// Refuses text that is neither a valid project name nor a valid reference.
Result<ProjectName> ParseProjectName(std::string_view raw);

struct ProjectAccess {
  Project project;                   // project.state says whether it still syncs
  Account owner;                     // the project's owner (the caller itself for an own project)
  std::vector<std::string> regions;  // the grantee's folders, without a trailing "/"; empty for the owner

  bool IsOwner() const { return regions.empty(); }
  // Whether the caller may read and write this path (a folder path ends in "/").
  bool Covers(std::string_view path) const;
  // Whether the caller may see this entry: covered, or a folder entry above a granted folder.
  bool Sees(std::string_view path) const;
  // "@owner-slug/Name", the reference grantees use.
  std::string Ref() const;
};

// The project `name` names for the account, or nothing when it does not exist, is not valid,
// or is not shared with the account.
Result<std::optional<ProjectAccess>> AccessByName(Session& s, const Account& account,
                                                  const std::string& name);
// The project with this id, or nothing when it does not exist or is not shared with the account.
Result<std::optional<ProjectAccess>> AccessById(Session& s, const Account& account, const std::string& id);

}  // namespace vq::server
