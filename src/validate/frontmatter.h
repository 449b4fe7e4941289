// Frontmatter: the YAML block a campaign document may open with ("---", a line feed, the inner
// lines, a line feed and "---"), and the helpers that split it off, read its `type` key and blank
// it out while keeping every line in place. The block is recognised on raw text only: a file that
// starts with "---" and a carriage return has none. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace vq::validate {

// The parts of a document split at its frontmatter. `inner` and `body` are views into the
// content given to splitFrontmatter, valid as long as it is.
struct Frontmatter {
  std::string_view inner;  // the text between the delimiters, without them
  std::string_view body;   // the rest of the document (the whole content when !ok)
  bool ok = false;         // whether the content has frontmatter
};

Frontmatter splitFrontmatter(std::string_view content);

// The frontmatter key line: group 1 the key, group 2 the value (untrimmed).
const re2::RE2& fmKeyRe();

// One key line of a frontmatter block: a trimmed inner line matching fmKeyRe.
struct KeyLine {
  std::string_view key;
  std::string_view value;  // trimmed
};

// The key lines of the inner frontmatter text, in order; other lines are passed over.
std::vector<KeyLine> frontmatterKeyLines(std::string_view inner);

// The value of the first `type` key line of the frontmatter, trimmed, quotes kept; nullopt when
// the content has no frontmatter or no such line.
std::optional<std::string> readTypeFrontmatter(std::string_view content);

// The type a document declares: readTypeFrontmatter when it is not empty.
std::optional<std::string> contentType(std::string_view content);

// The content with its frontmatter block replaced by its line feeds only, so that every line of
// the body keeps its line number; content without frontmatter is returned unchanged.
std::string blankFrontmatter(std::string_view source);

}  // namespace vq::validate
