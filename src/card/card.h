// Cards: documents printed as cards (spells, items, abilities), made of a header (the "# "
// title and the fields), a "---" rule, and the description. A description too long for one
// card is split across several cards titled "<title> [i/n]"; split cards join back into exactly
// the card they came from. Pure functions; thread-safe.
//
// A split never rewrites text: every part holds a stretch of the description as it was, cut
// between paragraphs, or between sentences when there are fewer paragraphs than parts. A cut
// inside a paragraph leaves a comment line on the earlier part (invisible on the printed card)
// that tells the join to continue the paragraph rather than start a new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::card {

// A card divided at its rule: the first line after any front matter whose trimmed text is
// "---". header + rule + description is the card.
struct CardParts {
  std::string_view header;       // up to the rule line, with its line end
  std::string_view rule;         // the rule line with its line end
  std::string_view description;  // the rest
};
Result<CardParts> splitAtHR(std::string_view source);

// The cards a source splits into: the source alone when its trimmed description is no longer
// than `limit` bytes; else at most `parts` cards (fewer when the description cannot be cut
// that often).
Result<std::vector<std::string>> Split(std::string_view source, int parts, int limit);

// The card that split parts, given in order, came from: the first part's header without its
// title suffix, then every part's description.
Result<std::string> Join(const std::vector<std::string>& sources);

// Groups items of these lengths, in order, into at most n chunks of about total/n each: a chunk
// closes once it reaches that target, or when the items left are just enough for the chunks
// still to make. Gives the number of items of each chunk.
std::vector<std::size_t> distributeEvenly(const std::vector<std::size_t>& lengths, std::size_t n);

}  // namespace vq::card
