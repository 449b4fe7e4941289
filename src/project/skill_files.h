// The skill files built into vq: every file under resources/skills ("design-session/SKILL.md"),
// sorted by path. Constant data; thread-safe.
#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vq::project {

std::span<const EmbeddedFile> EmbeddedSkillFiles();

}  // namespace vq::project
