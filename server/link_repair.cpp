#include "server/link_repair.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "server/client_path.h"
#include "protocol/file_kinds.h"
#include "validate/reference_rewrite.h"

namespace vq::server {

namespace {

// The file moves of a request: folder entries dropped, chains joined, and moves that end where
// they began left out.
std::vector<validate::Move> FileMoves(const std::vector<protocol::MoveItem>& moved) {
  std::vector<validate::Move> moves;
  std::unordered_map<std::string, std::size_t> byNewPath;
  for (const protocol::MoveItem& m : moved) {
    if (IsFolderPath(m.From) || IsFolderPath(m.To)) continue;
    auto earlier = byNewPath.find(m.From);
    if (earlier != byNewPath.end()) {
      std::size_t i = earlier->second;
      byNewPath.erase(earlier);
      moves[i].NewRel = m.To;
      byNewPath[m.To] = i;
      continue;
    }
    byNewPath[m.To] = moves.size();
    moves.push_back(validate::Move{m.From, m.To});
  }
  std::erase_if(moves, [](const validate::Move& m) { return m.OldRel == m.NewRel; });
  return moves;
}

// The cleaned paths (system separators) of every file and folder of the project, for the
// question whether a link's target exists.
std::unordered_set<std::string> ExistingPaths(const std::vector<FileRow>& rows) {
  std::unordered_set<std::string> paths;
  for (const FileRow& row : rows) {
    for (std::string p = filepath::Clean(filepath::FromSlash(row.path));
         p != "." && paths.insert(p).second;) {
      p = filepath::Dir(p);
    }
  }
  return paths;
}

}  // namespace

Result<std::vector<protocol::RewrittenFile>> RepairLinks(Session& s, BlobStore& blobs,
                                                     const std::string& project_id,
                                                     const std::vector<protocol::MoveItem>& moved,
                                                     const std::string& device_id, int64_t now_ns) {
  std::vector<protocol::RewrittenFile> rewritten;
  const std::vector<validate::Move> moves = FileMoves(moved);
  if (moves.empty()) return rewritten;
  std::unordered_map<std::string, std::string> oldPathOf;
  for (const validate::Move& m : moves) oldPathOf[m.NewRel] = m.OldRel;
  auto oldPath = [&](const std::string& path) -> const std::string& {
    auto it = oldPathOf.find(path);
    return it == oldPathOf.end() ? path : it->second;
  };

  VQ_ASSIGN_OR_RETURN(std::vector<FileRow> rows, s.ListFiles(project_id));
  // References are resolved in the project as it was before the moves; a record of a file the
  // service did not store still names a file of the uploader's copy.
  std::vector<std::string> before;
  for (const FileRow& row : rows) {
    if (row.kind != EntryKind::kFolder) before.push_back(oldPath(row.path));
  }
  validate::Rewriter rewriter("", validate::FileIndexFromPaths(std::move(before)), moves);
  const std::unordered_set<std::string> existing = ExistingPaths(rows);
  auto exists = [&](const std::string& path) { return existing.count(path) != 0; };

  for (FileRow& row : rows) {
    if (row.kind != EntryKind::kFile || !protocol::IsMarkdown(row.path)) continue;
    // A document that cannot be read fails the whole request: committing the moves without its
    // repair would leave it pointing at paths that no longer exist.
    auto content = blobs.Read(row.hash);
    if (!content.ok()) return Error::Wrap(content.error(), fmt::format("reading {}", Quote(row.path)));
    const std::string original = *content;
    const std::string& from = oldPath(row.path);
    std::vector<validate::RefChange> changes;
    rewriter.RewriteDocument(from, *content, changes);
    // The moved document's links were just aimed from its old folder; now aim them from the new
    // one, at the files as they stand after the moves. A link to a file that moved along with it
    // may come back to what it was.
    if (from != row.path) validate::rewriteOutgoingText("", from, row.path, *content, exists, changes);
    if (*content == original) continue;
    VQ_ASSIGN_OR_RETURN(BlobInfo blob, blobs.Put(*content));
    row.hash = blob.hash;
    row.size = blob.size;
    VQ_TRY(s.UpdateFile(row, now_ns));
    VQ_TRY(s.AddVersion(row, device_id, now_ns));
    rewritten.push_back(protocol::RewrittenFile{row.path, std::move(*content), blob.hash});
  }
  return rewritten;
}

}  // namespace vq::server
