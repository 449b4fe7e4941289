// The ruleset files built into the service: every file under resources/rulesets, by its path
// relative to that folder with forward slashes ("5e-srd/ruleset.yaml"), sorted by path.
// The bytes are constant data of the program, safe to read from any thread.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::server {

std::span<const EmbeddedFile> EmbeddedRulesetFiles();

}  // namespace vq::server
