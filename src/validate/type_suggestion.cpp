/*
 * Looks for the known type tag that a mistyped one is nearest to and builds a warning around it.
 * Each candidate is measured by edit distance against a limit that grows with its length. An empty
 * result means nothing was near enough, and the warning then only points to the schema list
 * command.
 */
#include "validate/type_suggestion.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "ruleset/schema_registry.h"

namespace vq::validate {

int levenshtein(std::string_view a, std::string_view b) {
  if (a.empty()) return static_cast<int>(b.size());
  if (b.empty()) return static_cast<int>(a.size());
  std::vector<int> row(b.size() + 1);
  // Row 0 of the distance table: reaching the first j bytes of `b` from nothing takes j
  // insertions.
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Kept before the overwrite, because the next column needs this value of the previous row as
      // its diagonal.
      int above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string closestTypeTag(std::string_view tag) {
  const std::string lowered = ToLower(tag);
  std::string best;
  int bestDistance = 0;
  for (const std::string& candidate : ruleset::KnownTypeTags()) {
    int d = levenshtein(lowered, candidate);
    // Close means a slip of a few letters in a long tag, one in a short one: "npcs" is a slip
    // for "npc", "zzz" (three edits from it) is not.
    int limit = std::min(3, static_cast<int>(candidate.size() / 3));
    // `document` allows 8 / 3 = 2 edits; a candidate under three bytes allows 0 and is never
    // suggested.
    if (d <= 0 || d > limit) continue;
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

Diagnostic unknownTypeDiagnostic(std::string_view rel, std::string_view tag) {
  std::string closest = closestTypeTag(tag);
  std::string suggestion =
      closest.empty() ? "Run `vq schema list` for the types in the active ruleset."
                      : fmt::format("Did you mean `type: {}`? Run `vq schema list` for every type.", closest);
  return Diagnostic{
      std::string(rel),      0,
      SeverityWarning,       fmt::format("Unrecognized type {} — the file won't be validated", Quote(tag)),
      std::move(suggestion), false};
}

}  // namespace vq::validate
