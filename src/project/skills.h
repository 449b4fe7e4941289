// Skills: instruction sheets for an AI agent working in a project (design a session, import
// foreign content, shorten cards), built into vq read-only. A SKILL.md may open with a header
// block between "---" lines holding "name", "description" and "argument-hint". Pure functions
// over constant data; thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded_file.h"
#include "base/result.h"

namespace vq::project {

struct Skill {
  std::string Name;
  std::string Description;
  std::string ArgumentHint;
  std::string Body;
  bool operator==(const Skill&) const = default;
};

// Every built-in skill, in name order.
Result<std::vector<Skill>> ListSkills();
// The built-in skill `name`; "skill %q not found" when there is none.
Result<Skill> GetSkill(std::string_view name);

// The skill in `content`, found in the folder `name`. Never fails: without a complete header
// block the whole file, untrimmed, is the body.
Skill parseSkill(std::string_view name, std::string_view content);

// ListSkills and GetSkill over another set of files (tests).
std::vector<Skill> listSkillsIn(std::span<const EmbeddedFile> files);
Result<Skill> getSkillIn(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace vq::project
