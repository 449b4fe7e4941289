/*
 * Runs client requests to delete or move a project's entries, each inside one storage session.
 * Both calls check the paths first, then open the session, have a ProjectScope admit the account
 * for every path the request names, and only then change rows. Delete commits by itself, while
 * Move hands its list of moved paths to the scope's CommitWrite. An early return skips the commit,
 * so a refused request leaves no partial change.
 */
#include "server/move_delete_service.h"

#include <fmt/format.h>

#include "base/text.h"
#include "server/project_scope.h"
#include "server/stored_entry.h"

namespace vq::server {

Reply MoveDeleteService::Delete(const Account& account, std::string_view sync_token, const protocol::DeleteRequest& req) {
  if (Error err = CheckPaths(req.Paths, PathKind::kEither); !err.ok()) return BadRequest(err);
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_ADMIT(admitted, scope, account, req.ProjectID, {"", sync_token}, req.Paths, {});
  const Project* project = &admitted.access.project;
  protocol::DeleteResponse resp;
  resp.OK = true;
  for (const std::string& path : req.Paths) {
    REPLY_ASSIGN(auto row, s.FileByPath(project->id, path));
    // A path with no row is neither deleted nor reported as skipped, so repeating a delete does no
    // harm.
    if (!row) continue;
    auto expected = req.ExpectedHashes.find(path);
    // A path without an expected hash is deleted whatever its content.
    if (expected != req.ExpectedHashes.end() && expected->second != row->hash) {
      resp.Skipped.push_back(path);  // changed since the client saw it
      continue;
    }
    REPLY_TRY(s.DeleteFile(row->id));  // its versions stay in the history
    ++resp.Deleted;
  }
  // When nothing was deleted, the project's update time stays as it was.
  if (resp.Deleted > 0) REPLY_TRY(s.TouchProject(project->id, scope.now_ns()));
  if (req.Release) REPLY_TRY(admitted.lock.Release());
  REPLY_TRY(s.Commit());
  return Ok(resp);
}

Reply MoveDeleteService::Move(const Account& account, std::string_view sync_token, const protocol::MoveRequest& req) {
  for (const protocol::MoveItem& m : req.Moves) {
    for (const std::string* p : {&m.From, &m.To}) {
      if (Error err = CheckClientPath(*p, PathKind::kEither); !err.ok()) return BadRequest(err);
    }
    if (IsFolderPath(m.From) != IsFolderPath(m.To)) {
      return ErrorReply(400,
                        fmt::format("cannot move {} to {}: a folder and a file", Quote(m.From), Quote(m.To)));
    }
  }
  std::vector<std::string> covered;
  // Both ends of each move go to admission, since a move writes at the target as well as the
  // source.
  for (const protocol::MoveItem& m : req.Moves) covered.insert(covered.end(), {m.From, m.To});
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_ADMIT(admitted, scope, account, req.ProjectID, {"", sync_token}, covered, {});
  const Project* project = &admitted.access.project;
  const int64_t now = scope.now_ns();
  bool changed = false;
  std::vector<protocol::MoveItem> moved;
  for (const protocol::MoveItem& m : req.Moves) {
    // A folder moves with everything under it; ids and histories go along.
    std::vector<std::pair<FileRow, std::string>> plan;
    if (IsFolderPath(m.From)) {
      REPLY_ASSIGN(auto under, s.FilesUnder(project->id, m.From));
      for (FileRow& row : under) plan.emplace_back(row, MovedUnderFolder(row.path, m.From, m.To));
    } else {
      REPLY_ASSIGN(auto row, s.FileByPath(project->id, m.From));
      // A missing source leaves the plan empty, and the move is passed over without an error.
      if (row) plan.emplace_back(*row, m.To);
    }
    for (auto& [row, to] : plan) {
      REPLY_ASSIGN(auto target, s.FileByPath(project->id, to));
      // Finding the row itself at the target is fine, as when a path moves onto itself. Each
      // target of this move is checked before its first row is updated.
      if (target && target->id != row.id) {
        return ErrorReply(400,
                          fmt::format("cannot move {} to {}: the target exists", Quote(row.path), Quote(to)));
      }
    }
    for (auto& [row, to] : plan) {
      // The old path must be recorded before the next line overwrites it.
      moved.push_back(protocol::MoveItem{row.path, to});
      row.path = to;
      REPLY_TRY(s.UpdateFile(row, now));
      changed = true;
    }
  }
  protocol::MoveResponse resp;
  REPLY_ASSIGN(resp.Rewritten,
               scope.CommitWrite(admitted, {.moved = moved, .changed = changed, .release = req.Release}));
  return Ok(resp);
}

}  // namespace vq::server
