/*
 * Prepares the rows and paths under which client content is stored. Lookups go through the
 * caller's Session, so a spelling found free stays free from other requests until that transaction
 * ends.
 */
#include "server/stored_entry.h"

#include "platform/crypto.h"
#include "server/windows_names.h"

namespace vq::server {

const std::string& FolderHash() {
  static const std::string hash = platform::Sha256Hex("");
  return hash;
}

FileRow NewFileRow(const std::string& project_id, const std::string& path) {
  FileRow row;
  row.id = NewId();
  row.project_id = project_id;
  row.path = path;
  return row;
}

Error CheckPaths(const std::vector<std::string>& paths, PathKind kind) {
  for (const std::string& p : paths) VQ_TRY(CheckClientPath(p, kind));
  return Error();
}

Result<std::string> PortablePath(Session& s, const std::string& project_id, const std::string& path,
                                 std::vector<protocol::MoveItem>* renamed) {
  // The callback can only answer taken or free, so a failed lookup is kept here; later candidates
  // then count as free without a query, and the error is returned before `renamed` changes.
  Error failure;
  std::string safe = WindowsSafePath(path, [&](const std::string& candidate) {
    if (IsFolderPath(candidate) || !failure.ok()) return false;
    auto existing = s.FileByPath(project_id, candidate);
    if (!existing.ok()) failure = existing.error();
    return existing.ok() && existing->has_value();
  });
  VQ_TRY(failure);
  if (safe != path) renamed->push_back(protocol::MoveItem{path, safe});
  return safe;
}

}  // namespace vq::server
