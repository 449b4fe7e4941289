/*
 * Merges two edited texts over their common base, line by line. Merge3 splits the three texts, has
 * MatchLines pair the base with each side, and walks all three in step: lines kept by both sides
 * are copied, and each stretch between them is decided as one hunk. MatchLines trims the equal
 * ends and leaves the middle to MyersMatches. Lines are views into the input texts, which must
 * outlive them.
 */
#include "server/merge3.h"

#include <algorithm>

namespace vq::server {

// "a\nb" gives "a\n" and "b", so a missing final line feed counts as a difference between lines.
// Empty text gives no lines at all.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

using Lines = std::vector<std::string_view>;

// Myers' O(ND) shortest edit script on a[lo_a, hi_a) and b[lo_b, hi_b), appending the matched
// pairs (offset back to whole-array indexes) in increasing order.
void MyersMatches(const Lines& a, int lo_a, int hi_a, const Lines& b, int lo_b, int hi_b,
                  std::vector<std::pair<int, int>>& out) {
  const int n = hi_a - lo_a;
  const int m = hi_b - lo_b;
  const int max = n + m;
  if (max == 0) return;
  auto eq = [&](int x, int y) { return a[lo_a + x] == b[lo_b + y]; };
  // v[k + max] is the furthest x on diagonal k; trace[d] holds v[-d..d] before step d.
  std::vector<int> v(2 * static_cast<size_t>(max) + 2, 0);
  std::vector<std::vector<int>> trace;
  int found_d = -1;
  for (int d = 0; d <= max && found_d < 0; ++d) {
    // Saves 2d+1 entries, so entry k of trace[d] sits at index k + d; the way back below relies on
    // that offset.
    trace.emplace_back(v.begin() + (max - d), v.begin() + (max + d + 1));
    for (int k = -d; k <= d; k += 2) {
      // Reaches diagonal k either from k+1, skipping a line of b (x stays), or from k-1, skipping
      // a line of a (x grows by one), whichever got further. The backward pass must repeat this
      // same choice, ties included, or it would follow a path that was never taken.
      int x = (k == -d || (k != d && v[max + k - 1] < v[max + k + 1])) ? v[max + k + 1] : v[max + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && eq(x, y)) ++x, ++y;
      v[max + k] = x;
      if (x >= n && y >= m) {
        found_d = d;
        break;
      }
    }
  }
  std::vector<std::pair<int, int>> rev;
  int x = n, y = m;
  for (int d = found_d; d >= 0; --d) {
    const std::vector<int>& tv = trace[d];
    auto at = [&](int k) { return tv[k + d]; };
    int k = x - y;
    int prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    // Step 0 has no predecessor, and its trace holds a single entry, so reading at(prev_k) there
    // would run past the end.
    int prev_x = d == 0 ? 0 : at(prev_k);
    int prev_y = d == 0 ? 0 : prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      --x, --y;
      rev.emplace_back(lo_a + x, lo_b + y);
    }
    x = prev_x, y = prev_y;
  }
  out.insert(out.end(), rev.rbegin(), rev.rend());
}

}  // namespace

// The suffix is limited to what the prefix left over, so no line is paired twice: for "a\na\n"
// against "a\n" the prefix takes the one pair and the suffix stays 0. Prefix, middle and suffix
// are appended in that order, which keeps the pairs increasing.
std::vector<std::pair<int, int>> MatchLines(const Lines& a, const Lines& b) {
  std::vector<std::pair<int, int>> out;
  int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  int pre = 0;
  while (pre < n && pre < m && a[pre] == b[pre]) {
    out.emplace_back(pre, pre);
    ++pre;
  }
  int suf = 0;
  while (suf < n - pre && suf < m - pre && a[n - 1 - suf] == b[m - 1 - suf]) ++suf;
  MyersMatches(a, pre, n - suf, b, pre, m - suf, out);
  for (int i = suf; i > 0; --i) out.emplace_back(n - i, m - i);
  return out;
}

namespace {

// The lengths are compared first because std::equal is given no end for y.
bool SameLines(const Lines& x, int x0, int x1, const Lines& y, int y0, int y1) {
  return x1 - x0 == y1 - y0 && std::equal(x.begin() + x0, x.begin() + x1, y.begin() + y0);
}

void Append(std::string& out, const Lines& lines, int from, int to) {
  for (int i = from; i < to; ++i) out.append(lines[i]);
}

}  // namespace

MergeResult Merge3(std::string_view base_text, std::string_view theirs_text, std::string_view ours_text) {
  Lines base = SplitLines(base_text), theirs = SplitLines(theirs_text), ours = SplitLines(ours_text);
  const int nb = static_cast<int>(base.size());
  // -1 marks a base line the side did not keep; it can never equal t or o, which start at 0 and
  // only grow.
  std::vector<int> to_theirs(nb, -1), to_ours(nb, -1);
  for (auto [i, j] : MatchLines(base, theirs)) to_theirs[i] = j;
  for (auto [i, j] : MatchLines(base, ours)) to_ours[i] = j;

  MergeResult result;
  int i = 0, t = 0, o = 0;
  while (i < nb || t < static_cast<int>(theirs.size()) || o < static_cast<int>(ours.size())) {
    if (i < nb && to_theirs[i] == t && to_ours[i] == o) {  // a line all three share
      result.text.append(base[i]);
      ++i, ++t, ++o;
      continue;
    }
    // The unstable hunk runs to the next base line that both sides kept.
    int k = i;
    while (k < nb && (to_theirs[k] < 0 || to_ours[k] < 0)) ++k;
    // If k equals i, the base part is empty and the hunk is a pure insertion. With no common line
    // left, the hunk takes the rest of both sides.
    int t_end = k < nb ? to_theirs[k] : static_cast<int>(theirs.size());
    int o_end = k < nb ? to_ours[k] : static_cast<int>(ours.size());
    bool theirs_same = SameLines(theirs, t, t_end, base, i, k);
    bool ours_same = SameLines(ours, o, o_end, base, i, k);
    // An unchanged theirs means ours holds the only edit, if there is one; equal sides are written
    // once.
    if (theirs_same || SameLines(theirs, t, t_end, ours, o, o_end)) {
      Append(result.text, ours, o, o_end);
    } else if (ours_same) {
      Append(result.text, theirs, t, t_end);
    } else {
      result.clashed = true;
      Append(result.text, ours, o, o_end);
    }
    i = k, t = t_end, o = o_end;
  }
  return result;
}

}  // namespace vq::server
