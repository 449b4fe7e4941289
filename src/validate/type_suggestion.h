// The finding for a document whose `type:` the active ruleset does not know, with the nearest
// known tag as a suggestion when one is close enough to be a slip. Reads the schema registry
// under its lock; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "validate/diagnostic.h"

namespace vq::validate {

// The classic edit distance over bytes (insertion, deletion and substitution each cost 1).
int levenshtein(std::string_view a, std::string_view b);

// The known type tag nearest to `tag` (lower-cased) in edit distance d, where 0 < d <= the
// smaller of 3 and a third of the candidate's length; the first in sorted order on equal
// distance; empty when none qualifies.
std::string closestTypeTag(std::string_view tag);

// "Unrecognized type ..." for the file `rel`, a warning.
Diagnostic unknownTypeDiagnostic(std::string_view rel, std::string_view tag);

}  // namespace vq::validate
