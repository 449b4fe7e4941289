// The line diff that `vq diff` and `vq restore` print: whole lines, each group of changes (a
// hunk) introduced by the nearest markdown heading of the old text above it and followed by up
// to two unchanged lines.
//
// Documents whose comparison table is small get the classic longest-common-subsequence table,
// whose choices (a removal before the addition that replaces it) fix the exact output. Larger
// pairs are compared in linear space (Myers' bisection), which finds an equally short script,
// so two 20,000-line versions take megabytes rather than gigabytes. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::history {

struct diffLine {
  char op = ' ';          // ' ' unchanged, '+' only in the new text, '-' only in the old text
  std::string_view text;  // the line without its line feed, a view into the compared text
  bool operator==(const diffLine&) const = default;
};

struct diffHunk {
  std::string context;  // the heading that introduces the hunk, trimmed; empty when none
  std::vector<diffLine> lines;
  bool operator==(const diffHunk&) const = default;
};

// The texts split at every line feed: a final line feed leaves a last empty line, and an empty
// text is one empty line. A carriage return stays part of its line.
std::vector<std::string_view> splitLines(std::string_view text);

// Above this many table cells ((old lines + 1) x (new lines + 1), after the common tail is set
// aside) the linear-space comparison is used.
inline constexpr uint64_t kMaxTableCells = uint64_t{1} << 22;

// Every line of both texts in order, as unchanged, removed or added; `maxTableCells` chooses
// between the table and the linear-space comparison.
std::vector<diffLine> diffLines(const std::vector<std::string_view>& oldLines,
                                const std::vector<std::string_view>& newLines,
                                uint64_t maxTableCells = kMaxTableCells);

// The lines grouped into hunks, each with its heading from `oldLines`.
std::vector<diffHunk> groupHunks(const std::vector<diffLine>& lines,
                                 const std::vector<std::string_view>& oldLines);

enum class DiffColour { kPlain, kAnsi };

// The printable diff of two texts; "  (no changes)\n" when they are equal.
std::string formatDiffIn(std::string_view oldContent, std::string_view newContent, DiffColour colour);

// Whether standard output is a terminal and NO_COLOR is unset or empty.
bool color();

// formatDiffIn with colour when color() allows it and `noColor` is false.
std::string FormatDiff(std::string_view oldContent, std::string_view newContent, bool noColor);

}  // namespace vq::history
