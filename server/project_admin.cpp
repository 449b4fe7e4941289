/*
 * Carries out an administrator's changes to a project: granting folders, taking grants back and
 * setting the state. Each operation opens one session, finds the accounts by email and the project
 * by its owner and plain name, makes its change and commits last. A failure on the way returns
 * before the commit, so the changes made so far are dropped. Sharing and unsharing return the
 * grants the account holds afterwards.
 */
#include "server/project_admin.h"

#include <fmt/format.h>

#include "base/text.h"
#include "server/client_path.h"
#include "server/project_access.h"

namespace vq::server {

namespace {

Result<Account> FindAccount(Session& s, const std::string& email) {
  VQ_ASSIGN_OR_RETURN(std::optional<Account> account, s.AccountByEmail(email));
  // Wrapping ErrNotExist lets a caller tell a missing account from a storage failure without
  // reading the message.
  if (!account) return Error::Wrapping(ErrNotExist(), fmt::format("no account {}", Quote(email)));
  return *account;
}

Result<Project> FindProject(Session& s, const Account& owner, const std::string& name) {
  VQ_ASSIGN_OR_RETURN(ProjectName parsed, ParseProjectName(name));
  // The owner is already given by email, so a reference like "@gm/Keep" is refused rather than
  // checked against it.
  if (!parsed.owner_slug.empty()) return Errorf("name the project without an owner: {}", Quote(name));
  VQ_ASSIGN_OR_RETURN(std::optional<Project> project, s.ProjectByName(owner.id, parsed.name));
  if (!project) {
    return Error::Wrapping(ErrNotExist(),
                           fmt::format("{} has no project {}", Quote(owner.email), Quote(parsed.name)));
  }
  return *project;
}

// Stops at the first invalid folder. Its callers run it before opening a session, so bad input
// never reaches the storage.
Result<std::vector<std::string>> NormalizeAll(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    VQ_ASSIGN_OR_RETURN(std::string folder, NormalizeShareFolder(f));
    out.push_back(std::move(folder));
  }
  return out;
}

}  // namespace

Result<std::string> NormalizeShareFolder(std::string_view folder) {
  if (folder.find('\\') != std::string_view::npos) {
    return Errorf("invalid folder {}: use forward slashes", Quote(folder));
  }
  std::string_view trimmed = folder;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Empty text and "/" both end up here. A whole-project grant can therefore not be named as a
  // folder; it is asked for with an empty list.
  if (trimmed.empty()) return Errorf("invalid folder {}: name a folder inside the project", Quote(folder));
  std::string out(trimmed);
  // The check needs the folder form with its slash, but the result goes without it: "Maps/" is
  // checked as "Maps/" and returned as "Maps", the form ProjectAccess expects in its regions.
  VQ_TRY(CheckClientPath(out + "/", PathKind::kFolder));
  return out;
}

Result<std::vector<std::string>> ShareProject(Storage& storage, const std::string& owner_email,
                                              const std::string& project, const std::string& grantee_email,
                                              const std::vector<std::string>& folders) {
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> grants, NormalizeAll(folders));
  // No folders means the whole project, stored as the empty grant that covers every path.
  if (grants.empty()) grants.push_back("");
  VQ_ASSIGN_OR_RETURN(Session s, storage.Begin());
  VQ_ASSIGN_OR_RETURN(Account owner, FindAccount(s, owner_email));
  VQ_ASSIGN_OR_RETURN(Project p, FindProject(s, owner, project));
  VQ_ASSIGN_OR_RETURN(Account grantee, FindAccount(s, grantee_email));
  // AccessTo recognises the owner before it reads any grants, so a grant to the owner would have
  // no effect.
  if (grantee.id == owner.id) return Errorf("{} owns {} already", Quote(grantee_email), Quote(p.name));
  for (const std::string& folder : grants) VQ_TRY(s.AddShare(p.id, grantee.id, folder));
  // Read back within the session, so the result holds earlier grants along with the new ones.
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> held, s.SharedFolders(p.id, grantee.id));
  VQ_TRY(s.Commit());
  return held;
}

Result<std::vector<std::string>> UnshareProject(Storage& storage, const std::string& owner_email,
                                                const std::string& project, const std::string& grantee_email,
                                                const std::vector<std::string>& folders) {
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> grants, NormalizeAll(folders));
  VQ_ASSIGN_OR_RETURN(Session s, storage.Begin());
  VQ_ASSIGN_OR_RETURN(Account owner, FindAccount(s, owner_email));
  VQ_ASSIGN_OR_RETURN(Project p, FindProject(s, owner, project));
  VQ_ASSIGN_OR_RETURN(Account grantee, FindAccount(s, grantee_email));
  for (const std::string& folder : grants) {
    VQ_ASSIGN_OR_RETURN(int64_t removed, s.RemoveShares(p.id, grantee.id, {folder}));
    // Every named folder must have been granted. One miss refuses the whole request, including
    // folders already removed in this loop, and naming the same folder twice fails on the second
    // pass.
    if (removed == 0) {
      return Errorf("{} holds no grant of {} in {}", Quote(grantee_email), Quote(folder), Quote(p.name));
    }
  }
  // An empty list removes all grants at once. It is also the way to take back a whole-project
  // grant, since the empty folder name is refused above.
  if (grants.empty()) {
    VQ_ASSIGN_OR_RETURN(int64_t removed, s.RemoveShares(p.id, grantee.id, {}));
    if (removed == 0) return Errorf("{} is not shared with {}", Quote(p.name), Quote(grantee_email));
  }
  // An empty result tells the caller that the account no longer has access.
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> held, s.SharedFolders(p.id, grantee.id));
  VQ_TRY(s.Commit());
  return held;
}

Error SetProjectState(Storage& storage, const std::string& owner_email, const std::string& project,
                      ProjectState state) {
  VQ_ASSIGN_OR_RETURN(Session s, storage.Begin());
  VQ_ASSIGN_OR_RETURN(Account owner, FindAccount(s, owner_email));
  VQ_ASSIGN_OR_RETURN(Project p, FindProject(s, owner, project));
  VQ_TRY(s.SetProjectState(p.id, state));
  // The commit's own error is the result, so success is reported only once the state is stored.
  return s.Commit();
}

}  // namespace vq::server
