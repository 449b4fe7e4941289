// Wikilinks: references written "[[Target#Anchor|Display]]" (an embed has a leading "!") that
// resolve by file name anywhere in the project. The pattern and the target-to-file-name rule are
// shared by the link check, the wikilink repair and the reference rewriting of moves. Pure
// functions; the pattern is built once and only read; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "validate/lines.h"

namespace re2 {
class RE2;
}

namespace vq::validate {

struct Wikilink {
  std::string Target;    // the referenced file name, see wikilinkTargetToFilename
  std::string Display;   // the text after "|", trimmed; empty when absent
  std::string Anchor;    // the text after "#", trimmed; empty when absent
  bool IsEmbed = false;  // written with a leading "!"
  int Line = 0;
  std::string Raw;  // the whole match, brackets and "!" included

  bool operator==(const Wikilink&) const = default;
};

// "!?\[\[([^\[\]]+?)\]\]": group 1 is the text between the brackets.
const re2::RE2& wikilinkRe();

// The lower-cased target; unless it is an embed, ".md" is appended when its last path element
// (after the last "/" or "\") has no ".".
std::string wikilinkTargetToFilename(std::string_view target, bool isEmbed);

// Every wikilink of `source` left to right, skipping those whose first byte lies on a line inside
// a code fence.
std::vector<Wikilink> parseWikilinks(std::string_view source, const std::vector<std::size_t>& offsets,
                                     const FenceMap& fences);

}  // namespace vq::validate
