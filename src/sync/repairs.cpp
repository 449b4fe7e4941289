/*
 * Brings local files in line with changes the server made: names it repaired and documents whose
 * links it rewrote. applyRepairs renames each copy on disk through renameLocalCopy and then
 * carries the new name into the caller's lists, so disk and lists agree for the rest of the pass.
 * writeRewrittenFiles replaces a copy only while it still matches the hash expected of it. A
 * failed rename is printed and skipped, whereas a failed write ends the call with an error.
 */
#include "sync/repairs.h"

#include <fmt/format.h>

#include <ostream>

#include "base/unicode.h"
#include "platform/path.h"
#include "fsutil/atomic_write.h"
#include "sync/disk_moved.h"
#include "sync/safe_path.h"

namespace vq::sync {

namespace {

// Applies the rename from → to to `path`: the path itself, or anything below it (its folder
// entry "from/" included). Exact comparison.
void renamePath(std::string& path, const std::string& from, const std::string& to) {
  // Renaming "a" to "b" turns "a/" into "b/" and "a/x.md" into "b/x.md" but leaves "ab.md" alone,
  // as no slash follows the prefix.
  if (path == from) {
    path = to;
  } else if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/') {
    path = to + path.substr(from.size());
  }
}

}  // namespace

int applyRepairs(const serverRepairs& repairs, const std::string& rootDir,
                 const std::vector<std::vector<protocol::FileEntry>*>& entryLists,
                 const std::vector<std::vector<std::string>*>& pathLists,
                 std::vector<protocol::ReconciledFile>& reconciled, std::ostream& out,
                 platform::FileSystem& fs) {
  int applied = 0;
  for (const protocol::MoveItem& move : repairs.Renamed) {
    if (Error err = renameLocalCopy(rootDir, move, fs); !err.ok()) {
      out << fmt::format("  ⚠ Could not rename {} locally: {}\n", move.From, err);
      continue;
    }
    // Reached only once the disk has the new name or had no copy to rename; after a failure the
    // lists keep the old name, which is still the one on disk.
    for (std::vector<protocol::FileEntry>* entries : entryLists) {
      for (protocol::FileEntry& entry : *entries) renamePath(entry.Path, move.From, move.To);
    }
    for (std::vector<std::string>* paths : pathLists) {
      for (std::string& path : *paths) renamePath(path, move.From, move.To);
    }
    for (protocol::ReconciledFile& file : reconciled) renamePath(file.Path, move.From, move.To);
    ++applied;
  }
  return applied;
}

Error renameLocalCopy(const std::string& rootDir, const protocol::MoveItem& move, platform::FileSystem& fs) {
  auto from = safeJoin(rootDir, move.From);
  if (!from.ok()) {
    // A name this machine cannot hold has no local copy to rename.
    if (from.error().Is(ErrUnrepresentable())) return Error();
    return from.error();
  }
  // Unlike the old name, a new name that cannot be stored here is an error, because a local copy
  // may be waiting for it.
  VQ_ASSIGN_OR_RETURN(std::string to, safeJoin(rootDir, move.To));
  if (auto source = fs.Lstat(*from); !source.ok()) {
    // No local copy counts as success, so applyRepairs still renames the list entries and counts
    // the move.
    if (source.error().Is(ErrNotExist())) return Error();
    return source.error();
  }
  auto exists = [&] { return Errorf("{} already exists locally", move.To); };
  // Lstat does not follow links, so even a dangling link at the target counts as existing and is
  // kept.
  if (auto target = fs.Lstat(to); target.ok()) {
    return exists();
  } else if (!target.error().Is(ErrNotExist())) {
    return target.error();
  }
  // Comes after the checks, so a rename they refuse leaves no new folders behind.
  VQ_TRY(fs.MkdirAll(filepath::Dir(to), 0755));
  // The look above gives the usual answer; this rename keeps a file made since then.
  Error err = fs.RenameNoReplace(*from, to);
  return err.Is(ErrExist()) ? exists() : err;
}

std::string describeRepairs(const std::vector<protocol::MoveItem>& renamed) {
  if (renamed.empty()) return "";
  std::string text = fmt::format("  Renamed {} {} for Windows compatibility:\n", renamed.size(),
                                 renamed.size() == 1 ? "file" : "files");
  for (const protocol::MoveItem& move : renamed) text += fmt::format("    {} → {}\n", move.From, move.To);
  text += "  Run \"vq validate\" to catch these before they sync.";
  return text;
}

// Stops at the first error; files written before it stay on disk and in `into`.
Error writeRewrittenFiles(const std::string& rootDir, const std::vector<protocol::RewrittenFile>& files,
                          const pathHashes& expected, rewrittenFiles& into, std::ostream& out,
                          platform::FileSystem& fs) {
  for (const protocol::RewrittenFile& file : files) {
    auto local = safeJoin(rootDir, file.Path);
    if (!local.ok()) return Error::Wrap(local.error(), "rebased file");
    // A missing copy is written without a check. A path already in `into` skips it too: its
    // rewritten content no longer matches `expected` and would pass for a local edit.
    if (!into.contains(file.Path) && platform::Exists(fs, *local)) {
      // The hashes are looked up by lowered path. With no hash, or an empty one, nothing shows
      // that the copy is the one the server fixed, so it is left alone.
      auto want = expected.find(ToLower(file.Path));
      const diskMove move = want == expected.end() || want->second.empty()
                                ? diskMove{true, "it was never synced here"}
                                : diskMovedSince(*local, want->second, fs);
      if (move.moved) {
        // The wording depends on the exact text "it was edited" from diskMovedSince; change the
        // two together.
        out << fmt::format(
            "  Left {} alone — the server fixed links in it, but the copy here is not the one it fixed ({}). "
            "The next sync merges the two.\n",
            file.Path, move.why == "it was edited" ? "it has edits of its own" : move.why);
        continue;
      }
    }
    if (Error err = fs.MkdirAll(filepath::Dir(*local), 0755); !err.ok()) {
      return Error::Wrap(err, fmt::format("failed to create directory for {}", file.Path));
    }
    if (Error err = fsutil::writeFileAtomic(*local, file.Content, 0644, fs); !err.ok()) {
      return Error::Wrap(err, fmt::format("failed to write rebased {}", file.Path));
    }
    // Recorded only after the write succeeded, so `into` never names a file that was left alone.
    into[file.Path] = file;
  }
  return Error();
}

}  // namespace vq::sync
