// Reference rewriting for moves: when files of a project move, every document that refers to them
// is rewritten line by line so its references keep working. Three kinds of reference are found:
// relative Markdown links and images (anchors kept), wikilinks and wikilink embeds (resolved by
// file name anywhere in the project), and bare-name Markdown links (a destination without folder
// or extension, resolved like a wikilink). A moved document's own relative links are rewritten
// too, so that they resolve from its new folder. A reference whose resolution is ambiguous is
// left alone with a warning. Nothing inside a fenced code block is touched.
//
// Two layers: Rewriter and rewriteOutgoingText work on texts, given the project's file index, so
// the service can rewrite documents it keeps in storage; RewriteProject and RewriteOutgoingLinks
// walk, read and write a project folder with them. Callers run both before the files move, so
// that the index and the old paths still describe the project as it is.
//
// Thread-safety: the functions are independent; a Rewriter is used by one thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "validate/file_index.h"
#include "validate/line_rewrite.h"

namespace vq::validate {

// One moved file: its root-relative paths before and after, with forward slashes.
struct Move {
  std::string OldRel;
  std::string NewRel;
};

struct RewriteResult {
  std::vector<RefChange> Changes;     // in walk order and line order
  std::vector<std::string> Warnings;  // one per ambiguous reference left unchanged
};

// A document a rewrite changes, with its whole text before and after.
struct RewrittenDocument {
  std::string File;  // root-relative, forward slashes
  std::string Before;
  std::string After;
};

enum class WriteMode { kWrite, kDryRun };

// At the first "#": the path before it and the anchor after it; without "#" the anchor is empty.
std::pair<std::string_view, std::string_view> splitAnchor(std::string_view dest);
// True when `p` contains "/" or its last element (after the last "/" or "\") has a ".":
// "goblin.md", "npcs/goblin" and "map.png" are paths, "Goblin" is a bare name.
bool isPathRef(std::string_view p);
// A destination starting with "http://", "https://" or "mailto:".
bool isExternalRef(std::string_view dest);
// The last path element without its extension.
std::string baseNoExt(std::string_view p);
// The root joined with `rel`, cleaned (system separators).
std::string absClean(std::string_view rootDir, std::string_view rel);

// Rewrites references to a set of moved files (the `rewriter` of one RewriteProject call).
class Rewriter {
 public:
  // `idx` describes the project before any file moved; `rootDir` may be "" for a project that
  // exists only as a list of paths, whose "absolute" paths are then the cleaned relative ones.
  Rewriter(std::string rootDir, FileIndex idx, const std::vector<Move>& moves);

  // Rewrites the references to moved files in `content`, the text of the document at
  // `sourceRel` (root-relative, forward slashes), appending each changed line to `changes`.
  // Returns whether the text changed.
  bool RewriteDocument(std::string_view sourceRel, std::string& content, std::vector<RefChange>& changes);

  // One line outside a code fence: every Markdown link or image, then every wikilink.
  // `sourceDir` is the absolute folder of the document.
  std::string processLine(std::string_view sourceDir, std::string_view sourceRel, std::string_view line);

  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  // The new link path for a decoded destination path, or nothing when it stays.
  std::optional<std::string> resolveLinkPath(std::string_view sourceDir, std::string_view sourceRel,
                                             std::string_view path);
  // The replacement of a wikilink (its whole text, "!" and brackets included), or nothing.
  std::optional<std::string> rewriteWikilink(std::string_view sourceRel, std::string_view raw);
  // The new name a reference by file name gets, or nothing when it does not name a moved file.
  std::optional<std::string> resolveBasename(std::string_view sourceRel, const std::string& targetFilename,
                                             bool isEmbed);

  std::string rootDir_;
  FileIndex idx_;
  std::unordered_map<std::string, Move> byAbs_;   // cleaned absolute old path
  std::unordered_map<std::string, Move> byBase_;  // lower-cased old file name, renames only
  std::vector<std::string> warnings_;
};

// A Rewriter for a project folder, indexing it now (newRewriter).
Rewriter newRewriter(const std::string& rootDir, const std::vector<Move>& moves,
                     platform::FileSystem& fs = platform::FileSystem::Default());

// Rewrites the relative Markdown links and images of `content`, the text of the document moving
// from `oldRel` to `newRel`, so that they resolve from the new folder. `exists` is asked about a
// link's target (absolute, cleaned); a link to a target that does not exist stays as written.
// Changed lines are appended to `changes` under File = `oldRel`. Returns whether the text changed.
bool rewriteOutgoingText(std::string_view rootDir, std::string_view oldRel, std::string_view newRel,
                         std::string& content, const std::function<bool(const std::string&)>& exists,
                         std::vector<RefChange>& changes);

// Rewrites every reference to the moved files in every document (".md") of the project folder,
// writing each changed document back in place (0644) unless it is a dry run, which gives the
// same result and writes nothing. Unreadable documents are skipped. A failed write stops the
// walk; the error is returned and `result` holds the changes made so far. The documents are
// read and searched on every processor at once; writes and results follow the walk's order.
// `documents`, when given, receives each changed document's texts (a dry run's plan can then be
// written without a second search).
Error RewriteProject(const std::string& rootDir, const std::vector<Move>& moves, WriteMode mode,
                     RewriteResult* result, platform::FileSystem& fs = platform::FileSystem::Default(),
                     std::vector<RewrittenDocument>* documents = nullptr);

// Rewrites the relative links inside the document moving from `oldRel` to `newRel`, read at its
// old path, so that they resolve from the new folder; nothing to do when the folder stays. Links
// to files that do not exist stay as written; wikilinks resolve by name and are not touched.
// A read or write error is returned.
Error RewriteOutgoingLinks(const std::string& rootDir, const std::string& oldRel, const std::string& newRel,
                           WriteMode mode, RewriteResult* result,
                           platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
