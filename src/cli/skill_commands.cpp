/*
 * Prints the built-in skills as a list, or one skill in full with its body below a rule.
 */
#include "cli/skill_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "project/skills.h"

namespace vq::cli {

Error RunSkillList(std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::vector<project::Skill> skills, project::ListSkills());
  // Names are padded to 15 columns; a longer one isn't cut but pushes its description to the
  // right.
  for (const project::Skill& s : skills) fmt::print(out, "  {:<15} {}\n", s.Name, s.Description);
  return Error();
}

Error RunSkillDescribe(const std::string& name, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(project::Skill skill, project::GetSkill(name));
  fmt::print(out, "Skill: {}\n", skill.Name);
  // Empty optional fields leave out their whole line.
  if (!skill.Description.empty()) fmt::print(out, "Description: {}\n", skill.Description);
  if (!skill.ArgumentHint.empty()) fmt::print(out, "Arguments: {}\n", skill.ArgumentHint);
  fmt::print(out, "{}\n{}\n", std::string(60, '-'), skill.Body);
  return Error();
}

}  // namespace vq::cli
