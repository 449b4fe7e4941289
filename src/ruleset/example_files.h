// The worked example documents built into vq: every file under resources/examples, by its path
// there ("5e-srd/spell.md"), sorted by path. Constant data; thread-safe.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::ruleset {

std::span<const EmbeddedFile> EmbeddedExampleFiles();

}  // namespace vq::ruleset
