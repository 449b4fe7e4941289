// Lines of a document as the document model counts them: a new line starts after every line
// feed (carriage returns are ordinary characters), so a file ending in a line feed has a last,
// empty line. Lines are numbered from 1. Also the code-fence map and the block-quote prefix rule
// shared by every line-by-line pass over a document. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq::validate {

// The byte offset at which each line starts; element 0 is line 1 and is always 0.
std::vector<std::size_t> buildLineOffsets(std::string_view source);

// The line holding byte `offset`: the count of line starts at or before it.
int offsetToLine(const std::vector<std::size_t>& offsets, std::size_t offset);

// The text of `line`, white space trimmed at both ends (which drops the line feed and any
// carriage return); empty for a line outside the table.
std::string_view lineText(std::string_view source, const std::vector<std::size_t>& offsets, int line);

// lineText of every line, in order (element 0 is line 1): for passes that look at each line.
std::vector<std::string_view> lineTexts(std::string_view source, const std::vector<std::size_t>& offsets);

// The bytes from the start of startLine to the start of endLine (or the end of the source),
// trimmed; empty when startLine >= endLine or startLine < 1.
std::string extractLines(std::string_view source, const std::vector<std::size_t>& offsets, int startLine,
                         int endLine);

// Which lines lie inside a fenced code block. A line whose trimmed text starts with three
// backticks opens or closes a fence and is itself outside; an unclosed fence runs to the end.
// Tilde fences, indented code and inline code are not fences here.
class FenceMap {
 public:
  bool inside(int line) const {
    return line >= 1 && static_cast<std::size_t>(line) <= inside_.size() && inside_[line - 1];
  }

 private:
  friend FenceMap buildFenceMap(const std::vector<std::string_view>&);
  std::vector<bool> inside_;  // index line - 1
};

// From the texts of lineTexts.
FenceMap buildFenceMap(const std::vector<std::string_view>& lineTexts);

// A line starting with ">" loses it and one space directly after it, and the rest is trimmed;
// any other line is returned unchanged.
std::string_view stripBlockquotePrefix(std::string_view line);

}  // namespace vq::validate
