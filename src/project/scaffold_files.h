// The files vq init generates, built into vq from resources/scaffold ("AGENTS.md", "CLAUDE.md",
// ".vqignore"), sorted by path. Constant data; thread-safe.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::project {

std::span<const EmbeddedFile> EmbeddedScaffoldFiles();

}  // namespace vq::project
