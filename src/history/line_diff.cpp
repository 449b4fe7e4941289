/*
 * Compares two texts line by line and prints the changes as hunks. formatDiffIn splits both texts,
 * diffLines builds a script of unchanged, removed and added lines, and groupHunks cuts that script
 * into hunks for printing. diffLines uses a table while it is small enough and a recursive
 * linear-space search beyond that, whose changes are then put into the table's removal-first
 * order. The lines are views, so both texts must outlive the script.
 */
#include "history/line_diff.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "platform/console.h"
#include "platform/env.h"

namespace vq::history {

namespace {

using Lines = std::vector<std::string_view>;

// The longest-common-subsequence lengths of every pair of prefixes, (a + 1) x (b + 1).
class lcsTable {
 public:
  // Row 0 and column 0 stay zero for the empty prefixes, and rising i and j keep the needed
  // neighbours ready. For a = {x, y} and b = {y}, at(1, 1) is 0 and at(2, 1) is 1.
  lcsTable(const Lines& a, std::size_t aLen, const Lines& b, std::size_t bLen)
      : cols_(bLen + 1), cells_((aLen + 1) * (bLen + 1), 0) {
    for (std::size_t i = 1; i <= aLen; ++i) {
      for (std::size_t j = 1; j <= bLen; ++j) {
        cell(i, j) = a[i - 1] == b[j - 1] ? cell(i - 1, j - 1) + 1 : std::max(cell(i - 1, j), cell(i, j - 1));
      }
    }
  }
  uint32_t at(std::size_t i, std::size_t j) const { return cells_[i * cols_ + j]; }

 private:
  uint32_t& cell(std::size_t i, std::size_t j) { return cells_[i * cols_ + j]; }
  std::size_t cols_;
  std::vector<uint32_t> cells_;
};

// The script of the first aLen and bLen lines from the table, walking back from the end: a
// tie goes to the addition, so forwards a removal comes before the addition replacing it.
void backtrack(const Lines& a, std::size_t aLen, const Lines& b, std::size_t bLen,
               std::vector<diffLine>& out) {
  const lcsTable table(a, aLen, b, bLen);
  const std::size_t start = out.size();
  std::size_t i = aLen, j = bLen;
  // For a = {x} and b = {y} both neighbours of (1, 1) are 0, so +y is pushed first and -x second;
  // the final reversal gives -x, +y.
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
      out.push_back({' ', a[--i]});
      --j;
    } else if (j > 0 && (i == 0 || table.at(i, j - 1) >= table.at(i - 1, j))) {
      out.push_back({'+', b[--j]});
    } else {
      out.push_back({'-', a[--i]});
    }
  }
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

// Myers' linear-space comparison of a[a0, a1) with b[b0, b1), appending the script to `out`.
class linearDiff {
 public:
  linearDiff(const Lines& a, const Lines& b, std::vector<diffLine>& out) : a_(a), b_(b), out_(out) {}

  // Emits the common head at once but only counts the common tail, which must follow the middle in
  // `out`. The middle is split in two and each half handled the same way.
  void run(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) {
      out_.push_back({' ', a_[a0++]});
      ++b0;
    }
    std::size_t tail = 0;
    while (a1 > a0 && b1 > b0 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1, ++tail;
    if (a0 == a1 || b0 == b1) {
      replace(a0, a1, b0, b1);
    } else {
      const auto [x, y] = bisect(a0, a1, b0, b1);
      // A split at a corner would leave one half as large as the whole range and recurse without
      // end.
      if ((x == a0 && y == b0) || (x == a1 && y == b1)) {
        replace(a0, a1, b0, b1);  // no split found; cannot happen once both ends differ
      } else {
        run(a0, x, b0, y);
        run(x, a1, y, b1);
      }
    }
    for (std::size_t k = 0; k < tail; ++k) out_.push_back({' ', a_[a1 + k]});
  }

 private:
  void replace(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    for (std::size_t i = a0; i < a1; ++i) out_.push_back({'-', a_[i]});
    for (std::size_t j = b0; j < b1; ++j) out_.push_back({'+', b_[j]});
  }

  // A point on a shortest edit path, found by running the search from both ends until the
  // two frontiers meet.
  std::pair<std::size_t, std::size_t> bisect(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const int64_t n = static_cast<int64_t>(a1 - a0), m = static_cast<int64_t>(b1 - b0);
    // maxD is half the longest possible script, n + m, rounded up, as each search covers half the
    // path. Diagonals can be negative, so offset shifts them: n = 3, m = 2 gives maxD 3, and
    // indexes 0 to 6 fit in the 8 cells.
    const int64_t maxD = (n + m + 1) / 2, offset = maxD, size = 2 * maxD + 2;
    std::vector<int64_t> fwd(static_cast<std::size_t>(size), -1), back(static_cast<std::size_t>(size), -1);
    // Seeds the first pass: at d = 0 the search reads diagonal 1 and so starts at x = 0, y = 0.
    fwd[static_cast<std::size_t>(offset + 1)] = 0;
    back[static_cast<std::size_t>(offset + 1)] = 0;
    const int64_t delta = n - m;
    // A script's length has the parity of n - m, so with an odd difference the searches meet in
    // the forward pass, with an even one in the backward pass.
    const bool front = delta % 2 != 0;
    auto A = [&](int64_t i) { return a_[a0 + static_cast<std::size_t>(i)]; };
    auto B = [&](int64_t j) { return b_[b0 + static_cast<std::size_t>(j)]; };
    auto at = [](std::vector<int64_t>& v, int64_t k) -> int64_t& { return v[static_cast<std::size_t>(k)]; };
    int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (int64_t d = 0; d < maxD; ++d) {
      // d edits reach only diagonals of d's parity, hence the step of 2; k1start and k1end drop
      // diagonals that have run past an edge.
      for (int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int64_t i1 = offset + k1;
        // Takes the neighbour that reaches further: from k1 + 1 an addition keeps x, from k1 - 1 a
        // removal advances it by one. The outermost diagonals have one neighbour only.
        int64_t x1 = (k1 == -d || (k1 != d && at(fwd, i1 - 1) < at(fwd, i1 + 1))) ? at(fwd, i1 + 1)
                                                                                  : at(fwd, i1 - 1) + 1;
        int64_t y1 = x1 - k1;
        while (x1 < n && y1 < m && A(x1) == B(y1)) ++x1, ++y1;
        at(fwd, i1) = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // The backward search counts from the ends, so its diagonal delta - k1 is this one. The
          // searches overlap once x1 reaches n - x2; -1 marks a diagonal not yet visited.
          const int64_t i2 = offset + delta - k1;
          if (i2 >= 0 && i2 < size && at(back, i2) != -1 && x1 >= n - at(back, i2)) {
            return {a0 + static_cast<std::size_t>(x1), b0 + static_cast<std::size_t>(y1)};
          }
        }
      }
      for (int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int64_t i2 = offset + k2;
        int64_t x2 = (k2 == -d || (k2 != d && at(back, i2 - 1) < at(back, i2 + 1))) ? at(back, i2 + 1)
                                                                                    : at(back, i2 - 1) + 1;
        int64_t y2 = x2 - k2;
        while (x2 < n && y2 < m && A(n - x2 - 1) == B(m - y2 - 1)) ++x2, ++y2;
        at(back, i2) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int64_t i1 = offset + delta - k2;
          if (i1 >= 0 && i1 < size && at(fwd, i1) != -1) {
            const int64_t x1 = at(fwd, i1), y1 = offset + x1 - i1;
            if (x1 >= n - x2) return {a0 + static_cast<std::size_t>(x1), b0 + static_cast<std::size_t>(y1)};
          }
        }
      }
    }
    // Ranges without a common line end here: one line against a different one gives maxD = 1, pass
    // 0 moves neither search, and run replaces the whole range.
    return {a0, b0};
  }

  const Lines& a_;
  const Lines& b_;
  std::vector<diffLine>& out_;
};

// Within every stretch of changes, the removals first and the additions after them, each in
// their own order: the order the table's script has.
void removalsFirst(std::vector<diffLine>& lines) {
  auto changed = [](const diffLine& l) { return l.op != ' '; };
  for (auto it = lines.begin(); it != lines.end();) {
    // Only changes between two unchanged lines trade places, so both texts can still be rebuilt.
    // With no change left the partition gets an empty range.
    it = std::find_if(it, lines.end(), changed);
    auto end = std::find_if_not(it, lines.end(), changed);
    std::stable_partition(it, end, [](const diffLine& l) { return l.op == '-'; });
    it = end;
  }
}

// "  ### Deep  " counts, and so does "#tag", as nothing is required after the hash.
bool isHeading(std::string_view line) { return TrimSpace(line).starts_with('#'); }

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<diffLine> diffLines(const Lines& oldLines, const Lines& newLines, uint64_t maxTableCells) {
  std::size_t aLen = oldLines.size(), bLen = newLines.size();
  // The walk back matches a common tail first, so setting it aside changes nothing.
  while (aLen > 0 && bLen > 0 && oldLines[aLen - 1] == newLines[bLen - 1]) --aLen, --bLen;
  std::vector<diffLine> out;
  out.reserve(std::max(oldLines.size(), newLines.size()));
  // 2,047 lines a side give 2,048 x 2,048 cells, exactly the default limit, and still use the
  // table. A limit of 0 forces the linear search, because the product is at least 1.
  if (static_cast<uint64_t>(aLen + 1) * (bLen + 1) <= maxTableCells) {
    backtrack(oldLines, aLen, newLines, bLen, out);
  } else {
    linearDiff(oldLines, newLines, out).run(0, aLen, 0, bLen);
    removalsFirst(out);
  }
  for (std::size_t i = aLen; i < oldLines.size(); ++i) out.push_back({' ', oldLines[i]});
  return out;
}

std::vector<diffHunk> groupHunks(const std::vector<diffLine>& lines, const Lines& oldLines) {
  std::vector<diffHunk> hunks;
  diffHunk current;
  std::string_view heading;
  std::size_t oldIndex = 0;
  // A closed hunk stays in `current` until the next change or the end pushes it, so only inChange
  // tells whether it is open.
  bool inChange = false;
  int trailing = 0;
  for (const diffLine& line : lines) {
    // oldIndex is the old line this entry stands for; additions have none and do not advance it.
    if (line.op != '+' && oldIndex < oldLines.size() && isHeading(oldLines[oldIndex])) {
      heading = TrimSpace(oldLines[oldIndex]);  // a removed heading counts; an added one never does
    }
    if (line.op == ' ') {
      if (inChange) {
        // The third unchanged line in a row closes the hunk and is not stored: with l5 and l9
        // changed, l6 and l7 are kept and l8 is dropped.
        if (++trailing <= 2) {
          current.lines.push_back(line);
        } else {
          trailing = 0;
          inChange = false;
        }
      }
    } else {
      if (!inChange) {
        if (!current.lines.empty()) hunks.push_back(std::move(current));
        current = diffHunk{std::string(heading), {}};
      }
      current.lines.push_back(line);
      trailing = 0;
      inChange = true;
    }
    if (line.op != '+') ++oldIndex;
  }
  if (!current.lines.empty()) hunks.push_back(std::move(current));
  return hunks;
}

std::string formatDiffIn(std::string_view oldContent, std::string_view newContent, DiffColour colour) {
  const Lines oldLines = splitLines(oldContent), newLines = splitLines(newContent);
  const std::vector<diffHunk> hunks = groupHunks(diffLines(oldLines, newLines), oldLines);
  if (hunks.empty()) return "  (no changes)\n";
  const bool ansi = colour == DiffColour::kAnsi;
  constexpr std::string_view kCyan = "\x1b[36m", kDim = "\x1b[2m", kGreen = "\x1b[32m", kRed = "\x1b[31m",
                             kReset = "\x1b[0m";
  std::string out;
  for (const diffHunk& hunk : hunks) {
    if (!hunk.context.empty()) {
      out += ansi ? fmt::format("\n  {}{}{}\n", kCyan, hunk.context, kReset)
                  : fmt::format("\n  {}\n", hunk.context);
    }
    for (const diffLine& line : hunk.lines) {
      if (!ansi) {
        out += fmt::format("{}{}\n", line.op == ' ' ? "    " : line.op == '+' ? "  + " : "  - ", line.text);
      } else if (line.op == ' ') {
        out += fmt::format("  {}  {}{}\n", kDim, line.text, kReset);
      } else {
        out += fmt::format("  {}{} {}{}\n", line.op == '+' ? kGreen : kRed, line.op, line.text, kReset);
      }
    }
  }
  return out;
}

bool color() {
  // The NO_COLOR convention: any non-empty value turns colour off everywhere.
  const std::optional<std::string> noColor = platform::GetEnv("NO_COLOR");
  return (!noColor || noColor->empty()) && platform::IsTerminal(platform::StdStream::kOut);
}

std::string FormatDiff(std::string_view oldContent, std::string_view newContent, bool noColor) {
  // color() looks at standard output, so the same call can print differently when piped.
  return formatDiffIn(oldContent, newContent, !noColor && color() ? DiffColour::kAnsi : DiffColour::kPlain);
}

}  // namespace vq::history
