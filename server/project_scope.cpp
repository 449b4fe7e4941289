#include "server/project_scope.h"

#include <fmt/format.h>

#include "base/text.h"

namespace vq::server {

Reply NotFound() { return ErrorReply(404, std::string(kProjectNotFound)); }

Reply Unavailable(const Project& p) {
  Reply r = ErrorReply(409, "project_unavailable");
  bool handed_off = p.state == ProjectState::kHandedOff;
  r.body["reason"] = handed_off ? "handed_off" : "superseded";
  r.body["projectName"] = p.name;
  r.body["message"] = handed_off ? fmt::format("{} was handed off to another account.", Quote(p.name))
                                 : fmt::format(
                                       "{} was superseded by the campaign you took over, and the web "
                                       "app keeps it.",
                                       Quote(p.name));
  return r;
}

std::optional<Reply> Outside(const ProjectAccess& access, std::string_view path) {
  if (access.Covers(path)) return std::nullopt;
  return ErrorReply(403, fmt::format("{} is outside the folders shared with you", Quote(path)));
}

std::optional<Reply> OutsideAny(const ProjectAccess& access, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto refused = Outside(access, path)) return refused;
  }
  return std::nullopt;
}

std::vector<protocol::RewrittenFile> Visible(const ProjectAccess& access,
                                             std::vector<protocol::RewrittenFile> files) {
  std::erase_if(files, [&](const protocol::RewrittenFile& f) { return !access.Covers(f.Path); });
  return files;
}

Result<std::optional<ProjectAccess>> ProjectScope::Reach(const Account& account, const std::string& id,
                                                         Reply* refusal) {
  VQ_ASSIGN_OR_RETURN(std::optional<ProjectAccess> access, AccessById(s_, account, id));
  if (!access) {
    *refusal = NotFound();
  } else if (access->project.state != ProjectState::kActive) {
    *refusal = Unavailable(access->project);
    access.reset();
  }
  return access;
}

}  // namespace vq::server
