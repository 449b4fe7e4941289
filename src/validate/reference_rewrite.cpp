/*
 * Edits document text so that references follow a list of file moves. The constructor builds two
 * tables, one by absolute old path and one by lower-cased old file name, and each line has its
 * Markdown links and then its wikilinks looked up in them. A lookup that finds nothing gives
 * nullopt, which passes up through the helpers and leaves that reference as written. The project
 * pass lists the documents, searches them on several threads, then merges results and writes files
 * on the calling thread. Links inside a moved document use no table, only its two folders and an
 * existence check.
 */
#include "validate/reference_rewrite.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "validate/line_rewrite.h"
#include "validate/link_path.h"
#include "validate/patterns.h"
#include "validate/wikilink.h"

namespace vq::validate {

namespace {

// "(!?)\[([^\]]*)\]\(([^)]+)\)": groups "!" or empty, link text, destination.
const re2::RE2& linkRe() {
  // Built once, at the first call. The initialisation of a local static is thread-safe and
  // matching does not change the RE2 object, so the search threads can share it.
  static const re2::RE2 re(R"((!?)\[([^\]]*)\]\(([^)]+)\))", bytePatternOptions());
  return re;
}

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// `line` with the destination of every Markdown link or image replaced where `newDest` gives one.
std::string replaceLinks(std::string_view line,
                         const std::function<std::optional<std::string>(std::string_view dest)>& newDest) {
  // The pattern needs "]" directly before "(", so a line without that pair cannot match and skips
  // the regex.
  if (line.find("](") == std::string_view::npos) return std::string(line);
  return replaceMatches(line, linkRe(), [&](const re2::StringPiece* m) -> std::optional<std::string> {
    std::optional<std::string> dest = newDest(view(m[3]));
    if (!dest) return std::nullopt;
    // rebuildLink: the "!", the unchanged text and the new destination.
    return fmt::format("{}[{}]({})", view(m[1]), view(m[2]), *dest);
  });
}

// The new destination of a link, keeping its anchor, when `relink` moves its (decoded) path:
// encoded with EncodeLinkPath. Anchors-only links, external ones and links whose path stays
// the same are left as written.
std::optional<std::string> relinkDestination(
    std::string_view dest, const std::function<std::optional<std::string>(std::string_view path)>& relink) {
  // The split comes before decoding, so a "%23" in a file name is not taken for the start of an
  // anchor.
  auto [path, anchor] = splitAnchor(dest);
  if (path.empty() || isExternalRef(path)) return std::nullopt;
  // A path that does not decode is looked up as written. `linkPath` may point into `decoded`,
  // which must therefore stay alive until the comparison below.
  std::optional<std::string> decoded = decodeLinkPath(path);
  std::string_view linkPath = decoded ? std::string_view(*decoded) : path;
  std::optional<std::string> moved = relink(linkPath);
  // Compares decoded text, so a link is never rewritten merely because EncodeLinkPath would escape
  // the same path differently.
  if (!moved || *moved == linkPath) return std::nullopt;
  std::string out = EncodeLinkPath(*moved);
  if (!anchor.empty()) out.append("#").append(anchor);
  return out;
}

std::string folderOf(std::string_view rootDir, std::string_view rel) {
  return filepath::Dir(absClean(rootDir, rel));
}

// The last element of a path with either separator.
std::string_view lastElement(std::string_view p) {
  std::size_t slash = p.find_last_of("/\\");
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

// Both parts are views into `dest` and live no longer than its text.
std::pair<std::string_view, std::string_view> splitAnchor(std::string_view dest) {
  std::size_t hash = dest.find('#');
  if (hash == std::string_view::npos) return {dest, {}};
  return {dest.substr(0, hash), dest.substr(hash + 1)};
}

// Only "/" counts as a folder by itself; a backslash just marks where the last element starts. So
// "a.b\Goblin" is a bare name: its dot lies before the last element.
bool isPathRef(std::string_view p) {
  return p.find('/') != std::string_view::npos || lastElement(p).find('.') != std::string_view::npos;
}

bool isExternalRef(std::string_view dest) {
  return dest.starts_with("http://") || dest.starts_with("https://") || dest.starts_with("mailto:");
}

std::string baseNoExt(std::string_view p) {
  std::string_view base = lastElement(p);
  // Cuts at the last dot only: "x.tar.gz" gives "x.tar", and a name whose single dot comes first
  // gives an empty string.
  std::size_t dot = base.rfind('.');
  return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

std::string absClean(std::string_view rootDir, std::string_view rel) {
  return filepath::Clean(filepath::Join(rootDir, rel));
}

Rewriter::Rewriter(std::string rootDir, FileIndex idx, const std::vector<Move>& moves)
    : rootDir_(std::move(rootDir)), idx_(std::move(idx)) {
  // References by name follow a move that changes the file's name, its extension included: a
  // picture given another extension is named by its wikilinks with the extension.
  auto renamed = [](const Move& m) { return lastElement(m.OldRel) != lastElement(m.NewRel); };
  std::unordered_map<std::string, int> renamesOfName;
  for (const Move& m : moves) {
    // Uses the member because the parameter `rootDir` has been moved from. If two moves share an
    // old path, the later one wins.
    byAbs_[absClean(rootDir_, m.OldRel)] = m;
    // Counts under the lower-cased name, so renames of "a/X.md" and "b/x.md" fall together. Moves
    // that keep the file name are not counted.
    if (renamed(m)) ++renamesOfName[ToLower(lastElement(m.OldRel))];
  }
  // A name that two moves rename cannot tell which new name a reference means.
  for (const Move& m : moves) {
    // Needed again here: with a/x.md moved to c/x.md and b/x.md renamed to b/z.md, the count for
    // "x.md" is 1, and without this test the first move would be stored under that name too.
    if (!renamed(m)) continue;
    std::string key = ToLower(lastElement(m.OldRel));
    if (renamesOfName[key] == 1) byBase_[key] = m;
  }
}

Rewriter newRewriter(const std::string& rootDir, const std::vector<Move>& moves, platform::FileSystem& fs) {
  return Rewriter(rootDir, BuildFileIndex(rootDir, fs), moves);
}

bool Rewriter::RewriteDocument(std::string_view sourceRel, std::string& content,
                               std::vector<RefChange>& changes) {
  const std::string sourceDir = folderOf(rootDir_, sourceRel);
  return rewriteLines(
      sourceRel, content, [&](std::string_view line) { return processLine(sourceDir, sourceRel, line); },
      changes);
}

std::string Rewriter::processLine(std::string_view sourceDir, std::string_view sourceRel,
                                  std::string_view line) {
  if (line.find('[') == std::string_view::npos) return std::string(line);
  // The wikilink pass below works on the output of this one, so a line holding both kinds of
  // reference gets both edits.
  std::string linked = replaceLinks(line, [&](std::string_view dest) {
    return relinkDestination(
        dest, [&](std::string_view path) { return resolveLinkPath(sourceDir, sourceRel, path); });
  });
  return replaceMatches(linked, wikilinkRe(),
                        [&](const re2::StringPiece* m) { return rewriteWikilink(sourceRel, view(m[0])); });
}

std::optional<std::string> Rewriter::resolveLinkPath(std::string_view sourceDir, std::string_view sourceRel,
                                                     std::string_view path) {
  if (!isPathRef(path)) return resolveBasename(sourceRel, wikilinkTargetToFilename(path, false), false);
  // Join must yield the same cleaned form as the keys: "../npcs/tanner.md" seen from "scenes"
  // becomes "npcs/tanner.md" under the root. This match is exact in case, unlike the lookup by
  // name.
  auto it = byAbs_.find(filepath::Join(sourceDir, path));
  if (it == byAbs_.end()) return std::nullopt;
  // The result is relative to the folder the document is in now, even if the document is itself
  // among the moves.
  auto rel = filepath::Rel(sourceDir, absClean(rootDir_, it->second.NewRel));
  if (!rel.ok()) return std::nullopt;
  return filepath::ToSlash(*rel);
}

std::optional<std::string> Rewriter::rewriteWikilink(std::string_view sourceRel, std::string_view raw) {
  const bool isEmbed = raw.starts_with('!');
  // Drops "![[" or "[[" in front and "]]" behind. `raw` must be a whole wikilink match, since
  // removing more characters than there are is undefined.
  std::string_view inner = raw.substr(isEmbed ? 3 : 2);
  inner.remove_suffix(2);
  // Display text and anchor are kept exactly as written.
  std::optional<std::string_view> display, anchor;
  // The display text is cut off before "#" is searched for, so in "[[tanner|the #1]]" the "#"
  // stays part of the display text.
  if (std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
    display = inner.substr(bar + 1);
    inner = inner.substr(0, bar);
  }
  if (std::size_t hash = inner.find('#'); hash != std::string_view::npos) {
    anchor = inner.substr(hash + 1);
    inner = inner.substr(0, hash);
  }
  std::optional<std::string> name =
      resolveBasename(sourceRel, wikilinkTargetToFilename(TrimSpace(inner), isEmbed), isEmbed);
  if (!name) return std::nullopt;
  std::string out = isEmbed ? "![[" : "[[";
  out += *name;
  // The optionals tell an empty anchor or display text from an absent one, so a lone "#" or "|" is
  // written back.
  if (anchor) out.append("#").append(*anchor);
  if (display) out.append("|").append(*display);
  out += "]]";
  return out;
}

std::optional<std::string> Rewriter::resolveBasename(std::string_view sourceRel,
                                                     const std::string& targetFilename, bool isEmbed) {
  // Names that no move renames end here, before the index is asked, and so never cause a warning.
  auto it = byBase_.find(ToLower(targetFilename));
  if (it == byBase_.end()) return std::nullopt;
  const Move& move = it->second;
  const std::vector<std::string>& candidates = idx_.Resolve(targetFilename);
  if (candidates.empty()) return std::nullopt;
  // Several files may share the name; the one closest to the referring document is taken as meant.
  // Slashes are normalised because OldRel, compared next, has forward slashes.
  std::string chosen = filepath::ToSlash(ClosestFile(sourceRel, candidates));
  if (chosen == move.OldRel) {
    // A plain wikilink names a document without ".md"; any other file ([[tanner.png]]) only
    // with its extension.
    const std::string_view newName = lastElement(move.NewRel);
    const bool document = ToLower(filepath::Ext(newName)) == ".md";
    return isEmbed || !document ? std::string(newName) : baseNoExt(move.NewRel);
  }
  warnings_.push_back(fmt::format("ambiguous reference {} in {} resolves to {}, not {} — left unchanged",
                                  Quote(targetFilename), sourceRel, chosen, move.OldRel));
  return std::nullopt;
}

bool rewriteOutgoingText(std::string_view rootDir, std::string_view oldRel, std::string_view newRel,
                         std::string& content, const std::function<bool(const std::string&)>& exists,
                         std::vector<RefChange>& changes) {
  const std::string oldDir = folderOf(rootDir, oldRel);
  const std::string newDir = folderOf(rootDir, newRel);
  if (oldDir == newDir) return false;  // a rename leaves relative links as they are
  auto relink = [&](std::string_view path) -> std::optional<std::string> {
    if (!isPathRef(path)) return std::nullopt;  // a bare name resolves wherever the document lives
    std::string target = filepath::Join(oldDir, path);
    if (!exists(target)) return std::nullopt;
    // For a move from a/doc.md to b/deep/doc.md, "../c/d.md" has the target c/d.md and becomes
    // "../../c/d.md".
    auto rel = filepath::Rel(newDir, target);
    if (!rel.ok()) return std::nullopt;
    return filepath::ToSlash(*rel);
  };
  return rewriteLines(
      oldRel, content,
      [&](std::string_view line) {
        return replaceLinks(line, [&](std::string_view dest) { return relinkDestination(dest, relink); });
      },
      changes);
}

namespace {

// What the search found in one document.
struct DocumentOutcome {
  bool changed = false;
  // Filled only when `changed` is set.
  std::string before, after;
  std::vector<RefChange> changes;
  std::vector<std::string> warnings;
};

// Reads and rewrites `docs` with copies of `rw`, one per thread, each taking the next document
// not yet taken. Small projects stay on the calling thread.
std::vector<DocumentOutcome> searchDocuments(const std::string& rootDir, const std::vector<std::string>& docs,
                                             const Rewriter& rw, platform::FileSystem& fs) {
  // One slot per document, never resized: threads write to different elements without a lock, and
  // the index keeps the walk order.
  std::vector<DocumentOutcome> outcomes(docs.size());
  std::atomic<std::size_t> next{0};
  // `local` is taken by value because rewriting appends to the Rewriter's warnings, which threads
  // must not share.
  auto work = [&](Rewriter local) {
    for (std::size_t i = next++; i < docs.size(); i = next++) {
      auto content = fs.ReadFile(filepath::Join(rootDir, docs[i]));
      // The slot keeps its defaults, so the merge finds no change and no warning in it.
      if (!content.ok()) continue;  // an unreadable document is skipped
      DocumentOutcome& out = outcomes[i];
      // A copy gathers warnings over all the documents it handles; those from this position on
      // belong to the current one.
      const std::size_t warned = local.warnings().size();
      std::string text = *content;
      out.changed = local.RewriteDocument(filepath::ToSlash(docs[i]), text, out.changes);
      if (out.changed) {
        out.before = std::move(*content);
        out.after = std::move(text);
      }
      out.warnings.assign(local.warnings().begin() + static_cast<std::ptrdiff_t>(warned), local.warnings().end());
    }
  };
  constexpr std::size_t kDocumentsPerThread = 256;
  // At most 8 threads and one per 256 full documents: 1503 documents on 8 cores give 5, and fewer
  // than 512 give 1. The inner max keeps the upper bound from falling below 1, as clamp requires,
  // and the lower bound covers a reported core count of 0.
  const std::size_t threads =
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1,
                              std::max<std::size_t>(docs.size() / kDocumentsPerThread, 1));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, rw);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running take the rest
    }
  }
  // The calling thread takes documents too, so all are handled even if no helper could start.
  work(rw);
  // Helpers refer to `outcomes` and `next`, locals of this function, so they must end before it
  // returns.
  for (std::thread& h : helpers) h.join();
  return outcomes;
}

}  // namespace

Error RewriteProject(const std::string& rootDir, const std::vector<Move>& moves, WriteMode mode,
                     RewriteResult* result, platform::FileSystem& fs, std::vector<RewrittenDocument>* documents) {
  *result = RewriteResult{};
  const Rewriter rw = newRewriter(rootDir, moves, fs);
  std::vector<std::string> docs;
  WalkProjectFiles(rootDir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    if (entry.name.ends_with(".md")) docs.push_back(rel);
    return WalkStep::kContinue;
  });
  std::vector<DocumentOutcome> outcomes = searchDocuments(rootDir, docs, rw, fs);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    DocumentOutcome& out = outcomes[i];
    // Merged before the write, so the changes of a document whose write fails are still reported.
    result->Changes.insert(result->Changes.end(), out.changes.begin(), out.changes.end());
    result->Warnings.insert(result->Warnings.end(), out.warnings.begin(), out.warnings.end());
    if (!out.changed) continue;
    if (mode == WriteMode::kWrite) {
      if (Error failure = fs.WriteFile(filepath::Join(rootDir, docs[i]), out.after, 0644); !failure.ok()) {
        return failure;
      }
    }
    // Comes after the write because it moves the texts away; a document that failed to be written
    // is not listed.
    if (documents) documents->push_back({filepath::ToSlash(docs[i]), std::move(out.before), std::move(out.after)});
  }
  return Error();
}

Error RewriteOutgoingLinks(const std::string& rootDir, const std::string& oldRel, const std::string& newRel,
                           WriteMode mode, RewriteResult* result, platform::FileSystem& fs) {
  *result = RewriteResult{};
  // Returns before reading, so a rename within the folder succeeds even if the file cannot be
  // read.
  if (folderOf(rootDir, oldRel) == folderOf(rootDir, newRel)) return Error();
  const std::string path = absClean(rootDir, oldRel);
  auto content = fs.ReadFile(path);
  if (!content.ok()) return content.error();
  auto exists = [&](const std::string& target) { return fs.Stat(target).ok(); };
  // The rewrite stands first in the condition so that a dry run fills in the changes as well.
  if (rewriteOutgoingText(rootDir, oldRel, newRel, *content, exists, result->Changes) &&
      mode == WriteMode::kWrite) {
    return fs.WriteFile(path, *content, 0644);
  }
  return Error();
}

}  // namespace vq::validate
