/*
 * Turns embedded SKILL.md files into Skill records, either the whole set or one looked up by
 * folder. The public calls pass the built-in files to the variants that take a span, where the
 * selection is done. Both hand the folder name to parseSkill as the default name; a header may
 * replace it, but lookup still goes by folder.
 */
#include "project/skills.h"

#include "base/text.h"
#include "base/unicode.h"
#include "project/skill_files.h"

namespace vq::project {

namespace {

// The leading slash demands a folder: a bare "SKILL.md" at the top does not match.
constexpr std::string_view kSkillFile = "/SKILL.md";

}  // namespace

Skill parseSkill(std::string_view name, std::string_view content) {
  Skill skill;
  skill.Name = std::string(name);
  // The search starts right after the opening dashes, so in "---\n---\n" the newline at index 3
  // already closes an empty header.
  const std::size_t close = content.starts_with("---") ? content.find("\n---", 3) : std::string_view::npos;
  if (close == std::string_view::npos) {
    skill.Body = std::string(content);
    return skill;
  }
  std::string_view header = content.substr(3, close - 3);
  while (!header.empty()) {
    const std::size_t end = header.find('\n');
    const std::string_view line = TrimSpace(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    // Only the first colon splits the line, so a description may contain more of them. Lines
    // without one are skipped, among them the empty rest of the opening line.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = TrimSpace(line.substr(0, colon));
    const std::string value(TrimSpace(line.substr(colon + 1)));
    if (key == "name") {
      skill.Name = value;
    } else if (key == "description") {
      skill.Description = value;
    } else if (key == "argument-hint") {
      skill.ArgumentHint = value;
    }
  }
  // Skips the four characters of the closing marker, its newline and three dashes.
  skill.Body = std::string(TrimSpace(content.substr(close + 4)));
  return skill;
}

std::vector<Skill> listSkillsIn(std::span<const EmbeddedFile> files) {
  std::vector<Skill> skills;  // the files are sorted by path, so the folders come in name order
  for (const EmbeddedFile& f : files) {
    if (!f.path.ends_with(kSkillFile)) continue;
    const std::string_view folder = f.path.substr(0, f.path.size() - kSkillFile.size());
    // "b/deep/SKILL.md" leaves "b/deep", which still has a slash and is not listed.
    if (folder.find('/') == std::string_view::npos) skills.push_back(parseSkill(folder, f.bytes));
  }
  return skills;
}

Result<Skill> getSkillIn(std::span<const EmbeddedFile> files, std::string_view name) {
  const std::string path = std::string(name) + std::string(kSkillFile);
  for (const EmbeddedFile& f : files) {
    if (f.path == path) return parseSkill(name, f.bytes);
  }
  return Errorf("skill {} not found", Quote(name));
}

Result<std::vector<Skill>> ListSkills() { return listSkillsIn(EmbeddedSkillFiles()); }

Result<Skill> GetSkill(std::string_view name) { return getSkillIn(EmbeddedSkillFiles(), name); }

}  // namespace vq::project
