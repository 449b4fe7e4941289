/*
 * Moves a file in stages: both arguments become absolute paths inside the root, a plan works out
 * the rewrites without writing them, and then the documents are rewritten before the files move. A
 * dry run ends after the plan and prints it. The old texts the plan read become a snapshot, which
 * is written back when a later stage fails. Snapshot paths are those from before the move, so
 * files that have already moved must return before the texts do.
 */
#include "cli/mv_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "project/root.h"
#include "project/use.h"
#include "fsutil/atomic_write.h"
#include "validate/reference_rewrite.h"

namespace vq::cli {

namespace {

// A failed Stat counts as no, so for a missing path both this and isFile are false.
bool isDir(platform::FileSystem& fs, const std::string& path) {
  Result<platform::FileInfo> info = fs.Stat(path);
  return info.ok() && info->is_dir();
}

bool isFile(platform::FileSystem& fs, const std::string& path) {
  Result<platform::FileInfo> info = fs.Stat(path);
  return info.ok() && !info->is_dir();
}

// `path` relative to the root with forward slashes, or an error when it lies outside.
Result<std::string> relInsideRoot(const std::string& root, const std::string& path) {
  Result<std::string> rel = filepath::Rel(root, path);
  // The separator is part of the test so that a name which merely begins with two dots stays
  // inside: with root /p, /p/..notes gives "..notes" and passes, while /x.md gives "../x.md" and
  // is refused.
  if (!rel.ok() || *rel == ".." || rel->starts_with("../") || rel->starts_with("..\\")) {
    return Errorf("path {} is outside the project root {}", Quote(path), Quote(root));
  }
  return filepath::ToSlash(*rel);
}

// The sidecar of a file: its path without the extension, plus ".metadata.md".
std::string metadataSibling(const std::string& path) {
  // Only the last extension is cut: Portraits/tanner.png gives Portraits/tanner.metadata.md.
  return path.substr(0, path.size() - filepath::Ext(path).size()) + ".metadata.md";
}

struct FileMove {
  std::string from, to;  // absolute
};

// Renames `m.from` to `m.to`, making the target's folder. Without `force` the rename never
// replaces a file that appeared there meanwhile. A rename the system refuses (another device)
// falls back to a copy and a removal.
Error moveFile(platform::FileSystem& fs, const FileMove& m, MvOverwrite overwrite) {
  VQ_TRY(fs.MkdirAll(filepath::Dir(m.to), 0755));
  Error err = overwrite == MvOverwrite::kForce ? fs.Rename(m.from, m.to) : fs.RenameNoReplace(m.from, m.to);
  // These two errors are final. A copy could not help with a missing source, and an existing
  // target has to be refused rather than written another way.
  if (err.ok() || err.Is(ErrExist()) || err.Is(ErrNotExist())) return err;
  Result<std::string> data = fs.ReadFile(m.from);
  if (!data.ok()) return err;
  // The copy follows the same overwrite choice as the rename. If reading or copying fails, the
  // rename's error is returned, since that is the first cause.
  Error copied = overwrite == MvOverwrite::kForce ? fsutil::writeFileAtomic(m.to, *data, 0644, fs)
                                                  : fsutil::writeFileAtomicNew(m.to, *data, 0644, fs);
  if (!copied.ok()) return err;
  // The source goes only after the copy has succeeded, so a failed copy leaves it in place.
  return fs.Remove(m.from);
}

// Whether a file can be made at `path`: every existing folder above it is a folder.
Error checkCreatable(platform::FileSystem& fs, const std::string& path, const std::string& root) {
  // Climbs from the target's folder to the nearest one that exists, and that one decides. For
  // c1/ref.md/inner.md the first step finds c1/ref.md, a file, and fails; for archive/old/ref.md
  // with neither folder there, the climb reaches the root and passes. The length test ends the
  // climb once it is above the root.
  for (std::string dir = filepath::Dir(path); dir.size() >= root.size(); dir = filepath::Dir(dir)) {
    Result<platform::FileInfo> info = fs.Stat(dir);
    if (info.ok()) {
      if (info->is_dir()) return Error();
      return Errorf("cannot create {}: {} is a file", Quote(path), Quote(dir));
    }
    // The topmost folder is its own parent, so without this the loop would not end there.
    if (dir == filepath::Dir(dir)) break;
  }
  return Error();
}

std::string shownPath(const std::string& root, const std::string& path) {
  Result<std::string> rel = filepath::Rel(root, path);
  return rel.ok() ? filepath::ToSlash(*rel) : path;
}

void printMvSummary(const std::string& root, const std::vector<FileMove>& moves,
                    const validate::RewriteResult& result, MvMode mode, std::ostream& out,
                    std::ostream& err) {
  if (mode == MvMode::kDryRun) fmt::print(out, "DRY RUN — no files changed\n");
  const char* verb = mode == MvMode::kDryRun ? "Would move" : "Moved";
  for (const FileMove& m : moves)
    fmt::print(out, "{} {} -> {}\n", verb, shownPath(root, m.from), shownPath(root, m.to));
  if (result.Changes.empty()) {
    fmt::print(out, "No references needed rewriting.\n");
  } else {
    // Counts each document once: two changes in one file and one in another print as 3 references
    // across 2 files.
    std::set<std::string> files;
    for (const validate::RefChange& c : result.Changes) files.insert(c.File);
    fmt::print(out, "Rewrote {} reference(s) across {} file(s):\n", result.Changes.size(), files.size());
    for (const validate::RefChange& c : result.Changes) {
      fmt::print(out, "  {}:{}\n    - {}\n    + {}\n", c.File, c.Line, TrimSpace(c.Before),
                 TrimSpace(c.After));
    }
  }
  if (!result.Warnings.empty()) {
    fmt::print(out, "{} ambiguous reference(s) left unchanged:\n", result.Warnings.size());
    // The warnings go to `err` while their count goes to `out`, so the summary still mentions them
    // when the two streams are separated.
    for (const std::string& w : result.Warnings) fmt::print(err, "  warning: {}\n", w);
  }
}

// The referring documents' rewrites for one move, with their texts, and the moved document's
// own, as a dry run: what a dry run prints, and what the move then writes without searching the
// project again.
struct Plan {
  validate::RewriteResult result;  // project changes first, then the moved document's own
  std::vector<validate::RewrittenDocument> documents;
  validate::RewriteResult outgoing;
};

Error outgoingLinks(platform::FileSystem& fs, const std::string& root, const validate::Move& move,
                    validate::WriteMode mode, validate::RewriteResult* result) {
  *result = validate::RewriteResult{};
  // Only markdown has links of its own to adjust; for a picture the result stays empty and the
  // move goes on.
  if (!move.OldRel.ends_with(".md")) return Error();
  if (Error e = validate::RewriteOutgoingLinks(root, move.OldRel, move.NewRel, mode, result, fs); !e.ok()) {
    return Error::Wrap(e, "rewrite outgoing links");
  }
  return Error();
}

// The two results stay apart. A dry run joins them for printing, whereas an applied move takes
// only `result` and `documents` from here and works out the outgoing links again as it writes
// them.
Result<Plan> plan(platform::FileSystem& fs, const std::string& root, const validate::Move& move) {
  Plan p;
  if (Error e = validate::RewriteProject(root, {move}, validate::WriteMode::kDryRun, &p.result, fs, &p.documents);
      !e.ok()) {
    return Error::Wrap(e, "rewrite references");
  }
  VQ_TRY(outgoingLinks(fs, root, move, validate::WriteMode::kDryRun, &p.outgoing));
  return p;
}

void append(validate::RewriteResult& to, const validate::RewriteResult& more) {
  to.Changes.insert(to.Changes.end(), more.Changes.begin(), more.Changes.end());
  to.Warnings.insert(to.Warnings.end(), more.Warnings.begin(), more.Warnings.end());
}

// The text each document that the move will touch has now, to put back if the move fails: the
// referring documents as the plan read them, and the moved document.
using Snapshot = std::vector<std::pair<std::string, std::string>>;

Result<Snapshot> snapshot(platform::FileSystem& fs, const std::string& root, const validate::Move& move,
                          const Plan& p) {
  Snapshot saved;
  bool movedSaved = false;
  for (const validate::RewrittenDocument& d : p.documents) {
    saved.emplace_back(validate::absClean(root, d.File), d.Before);
    movedSaved = movedSaved || d.File == move.OldRel;
  }
  // A document that refers to itself is already among the planned ones and needs no second entry.
  // Otherwise it is read here, because its outgoing links are about to be rewritten in place. A
  // failed read stops the command while nothing has been written.
  if (!movedSaved && move.OldRel.ends_with(".md")) {
    const std::string path = validate::absClean(root, move.OldRel);
    VQ_ASSIGN_OR_RETURN(std::string text, fs.ReadFile(path));
    saved.emplace_back(path, std::move(text));
  }
  return saved;
}

// A failed write is ignored so that the remaining documents still get their old text.
void restore(platform::FileSystem& fs, const Snapshot& saved) {
  for (const auto& [path, text] : saved) (void)fsutil::writeFileAtomic(path, text, 0644, fs);
}

// Writes the planned documents, then the moved document's own links (read as the first writes
// left it). On a failure everything goes back.
Result<validate::RewriteResult> rewrite(platform::FileSystem& fs, const std::string& root,
                                        const validate::Move& move, const Plan& p, const Snapshot& saved) {
  for (const validate::RewrittenDocument& d : p.documents) {
    if (Error e = fs.WriteFile(validate::absClean(root, d.File), d.After, 0644); !e.ok()) {
      restore(fs, saved);
      return Error::Wrap(e, "rewrite references");
    }
  }
  validate::RewriteResult done = p.result;
  validate::RewriteResult outgoing;
  // The moved document is still at its old path, so its links are rewritten there for the new
  // location and the later rename carries the finished text along. It has to follow the loop
  // above, which may have written this same document.
  if (Error e = outgoingLinks(fs, root, move, validate::WriteMode::kWrite, &outgoing); !e.ok()) {
    restore(fs, saved);
    return e;
  }
  append(done, outgoing);
  return done;
}

}  // namespace

std::string resolveDestPath(const std::string& root, const std::string& wd, const std::string& srcAbs,
                            const std::string& dest, platform::FileSystem& fs) {
  const std::string name = filepath::Base(srcAbs);
  if (dest.find('/') == std::string::npos && !filepath::IsAbs(dest)) {
    const std::string inSourceFolder = filepath::Join(filepath::Dir(srcAbs), dest);
    // An existing folder beside the source wins over reading the bare name as a new file name.
    if (isDir(fs, inSourceFolder)) return filepath::Join(inSourceFolder, name);
    // For tanner.png, "new-tanner" becomes new-tanner.png, while "old.md" keeps the extension it
    // was given.
    return filepath::Ext(dest).empty() ? inSourceFolder + filepath::Ext(srcAbs) : inSourceFolder;
  }
  std::string path;
  if (filepath::IsAbs(dest)) {
    path = filepath::Clean(dest);
  } else {
    const std::string fromWd = filepath::Join(wd, dest), fromRoot = filepath::Join(root, dest);
    // From /p/sessions in the project /p, "c1/x.md" means /p/sessions/c1/x.md even if /p/c1
    // exists, because the first candidate is already inside. When neither is inside, the path from
    // the working directory is kept, and RunMv refuses it by that name.
    path = relInsideRoot(root, fromWd).ok() ? fromWd : relInsideRoot(root, fromRoot).ok() ? fromRoot : fromWd;
  }
  // The slash is looked for in the argument as typed, so it also works for a folder that does not
  // exist yet: ref.md to "archive/old/" gives archive/old/ref.md.
  if (dest.ends_with('/') || isDir(fs, path)) return filepath::Join(path, name);
  return path;
}

Error RunMv(const std::string& wd, const std::string& srcArg, const std::string& destArg, MvMode mode,
            MvOverwrite overwrite, std::ostream& out, std::ostream& err, platform::FileSystem& fs) {
  const std::string root = project::FindRoot(wd);
  VQ_ASSIGN_OR_RETURN(std::string src, project::resolveSourcePath(root, wd, srcArg, fs));
  const std::string dest = filepath::Clean(resolveDestPath(root, wd, src, destArg, fs));
  // Comes before the check for an existing destination, which would otherwise report the source as
  // being in its own way, or let it through under kForce.
  if (src == dest) return Error::New("source and destination are the same");
  Result<std::string> srcRel = relInsideRoot(root, src);
  if (!srcRel.ok()) return Errorf("source {}", srcRel.error().message());
  Result<std::string> destRel = relInsideRoot(root, dest);
  if (!destRel.ok()) return Errorf("destination {}", destRel.error().message());
  if (Result<platform::FileInfo> info = fs.Stat(dest); info.ok()) {
    if (info->is_dir()) return Errorf("destination {} is a directory", Quote(destArg));
    if (overwrite == MvOverwrite::kRefuse) {
      return Errorf("destination {} already exists (use --force to overwrite)", Quote(destArg));
    }
  }

  std::vector<FileMove> moves = {{src, dest}};
  // A sidecar moved by itself is not given a sidecar in turn. The sidecar's target is not checked
  // above; under kRefuse, an existing one makes moveFile fail, and the whole move is then undone.
  if (!filepath::Base(src).ends_with(".metadata.md") && isFile(fs, metadataSibling(src))) {
    moves.push_back({metadataSibling(src), metadataSibling(dest)});
  }
  const validate::Move move{*srcRel, *destRel};
  VQ_ASSIGN_OR_RETURN(Plan planned, plan(fs, root, move));
  if (mode == MvMode::kDryRun) {
    validate::RewriteResult shown = planned.result;
    append(shown, planned.outgoing);
    printMvSummary(root, moves, shown, mode, out, err);
    return Error();
  }
  // Has to precede the rewriting, so that a file standing where a folder is needed is found while
  // the documents are untouched.
  for (const FileMove& m : moves) VQ_TRY(checkCreatable(fs, m.to, root));
  // The moved document is read from disk here, so this must come before rewrite changes it.
  VQ_ASSIGN_OR_RETURN(Snapshot saved, snapshot(fs, root, move, planned));
  VQ_ASSIGN_OR_RETURN(validate::RewriteResult done, rewrite(fs, root, move, planned, saved));
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (Error e = moveFile(fs, moves[i], overwrite); !e.ok()) {
      // Put the project back as it was: files already moved return, documents get their old text.
      for (std::size_t j = i; j-- > 0;) (void)fs.Rename(moves[j].to, moves[j].from);
      // Must follow the renames back. Restoring first would put the old text at the source path,
      // and the returning file with its rewritten links would then replace it.
      restore(fs, saved);
      return Errorf("failed to move {}: {} (nothing was changed)", shownPath(root, moves[i].from),
                    e.message());
    }
  }
  printMvSummary(root, moves, done, mode, out, err);
  const std::string oldDir = filepath::Dir(src);
  // Only the source's own folder is removed when the move empties it; parents and the root stay. A
  // failure here is ignored, as the move is already complete.
  if (oldDir != root) {
    if (Result<std::vector<platform::DirEntry>> left = fs.ReadDir(oldDir); left.ok() && left->empty()) {
      (void)fs.Remove(oldDir);
    }
  }
  return Error();
}

}  // namespace vq::cli
