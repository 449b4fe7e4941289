// Three-way line merge (diff3): combines the edits that two descendants made to a common base.
// Hunks changed on one side only are taken from that side; hunks both sides changed the same
// way are taken once; hunks both sides changed differently clash and take the side named
// "ours" (the upload). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::server {

struct MergeResult {
  std::string text;
  bool clashed = false;  // at least one hunk was changed differently on both sides
};

// Merges `theirs` (the server's copy) and `ours` (the upload), both descended from `base`.
MergeResult Merge3(std::string_view base, std::string_view theirs, std::string_view ours);

// Splits text into lines, each keeping its line feed; a last line without one is kept as is.
std::vector<std::string_view> SplitLines(std::string_view text);

// The pairs (i, j) of a longest common subsequence of lines a[i] == b[j], increasing in both.
std::vector<std::pair<int, int>> MatchLines(const std::vector<std::string_view>& a,
                                            const std::vector<std::string_view>& b);

}  // namespace vq::server
