// Line-by-line rewriting of a document's text, shared by the passes that change references in
// place (moves, wikilink repair): every line outside a code fence goes through a rewrite, each
// changed line is recorded, and lines not changed keep every byte. Pure functions; thread-safe.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::validate {

// One changed line of a document.
struct RefChange {
  std::string File;  // root-relative, forward slashes; for outgoing links the moved file's OldRel
  int Line = 0;      // 1-based
  std::string Before;
  std::string After;

  bool operator==(const RefChange&) const = default;
};

// Runs every line of `content` (split at line feeds) outside code fences through `rewrite`; a
// fence line (trimmed, starting with three backticks) toggles the fence and is never changed.
// Records each line that changed under `file`. Returns whether any did; only then is `content`
// replaced.
bool rewriteLines(std::string_view file, std::string& content,
                  const std::function<std::string(std::string_view)>& rewrite,
                  std::vector<RefChange>& changes);

// `text` with every match of `re` (at most 3 groups) replaced where `replace`, given the match
// and its groups, gives a replacement.
std::string replaceMatches(
    std::string_view text, const re2::RE2& re,
    const std::function<std::optional<std::string>(const re2::StringPiece* m)>& replace);

}  // namespace vq::validate
