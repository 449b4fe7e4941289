// The worked example documents of a ruleset that vq carries (an NPC, a scene, a spell...), one
// valid document of each type, printed by `vq schema example` without any download. Pure
// functions over constant data; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::ruleset {

// The example `name` of `ruleset`; an error when there is none.
Result<std::string_view> EmbeddedExample(std::string_view ruleset, std::string_view name);

// The names of the ruleset's examples, sorted ascending; empty when it has none.
std::vector<std::string> EmbeddedExampleNames(std::string_view ruleset);

}  // namespace vq::ruleset
