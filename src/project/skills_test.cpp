/*
 * Checks header parsing on its own, then listing and lookup over a small handmade file set, then
 * the skills really built in. The first two tests do not depend on shipped content. The last one
 * does, and must change when a skill is added, renamed or given another argument hint.
 */
#include "project/skills.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::project {
namespace {

TEST(ParseSkillTest, ReadsTheHeaderBlockAndTrimsTheBody) {
  // The first row keeps the second colon in the description and ignores an unknown key. A header
  // name replaces the folder name; without a closing marker the folder name stays and the text is
  // kept whole, opening dashes included.
  const struct {
    const char* name;
    std::string content;
    Skill want;
  } cases[] = {
      {"shorten",
       "---\nname: shorten\ndescription: Tighten cards: keep every rule\nargument-hint: [path]\nother: "
       "x\n---\n\n# Body\n\n",
       {"shorten", "Tighten cards: keep every rule", "[path]", "# Body"}},
      {"folder", "---\n  name :  renamed  \n---\nText", {"renamed", "", "", "Text"}},
      {"folder", "no header\n", {"folder", "", "", "no header\n"}},
      {"folder", "---\nname: open\nnever closed\n", {"folder", "", "", "---\nname: open\nnever closed\n"}},
      {"folder", "---\n---\n", {"folder", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSkill(c.name, c.content), c.want) << c.content;
}

TEST(SkillsTest, ListsFoldersInNameOrderAndFindsOneByName) {
  // The paths are in sorted order because listing keeps the order of its input and does not sort.
  const EmbeddedFile files[] = {{"a/SKILL.md", "---\ndescription: first\n---\nA"},
                                {"a/notes.txt", "ignored"},
                                {"b/SKILL.md", "B"},
                                {"b/deep/SKILL.md", "not a skill of its own"}};
  const std::vector<Skill> skills = listSkillsIn(files);
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[0], (Skill{"a", "first", "", "A"}));
  EXPECT_EQ(skills[1].Name, "b");
  EXPECT_EQ(getSkillIn(files, "b")->Body, "B");
  EXPECT_EQ(getSkillIn(files, "nope").error().message(), "skill \"nope\" not found");
  // The name is joined as plain text into "b/deep/..//SKILL.md", which equals no stored path; ".."
  // is not resolved.
  EXPECT_FALSE(getSkillIn(files, "b/deep/../").ok());
}

// The skills built into vq: the three of the authoring guide, each with its header.
TEST(SkillsTest, BuiltInSkillsAreComplete) {
  auto skills = ListSkills();
  ASSERT_OK(skills);
  // Stops the test here on a wrong count, since the loop below indexes three entries.
  ASSERT_EQ(skills->size(), 3u);
  const char* names[] = {"design-session", "import", "shorten"};
  const char* hints[] = {"[campaign/session-N]", "[source-directory]", "[path]"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Skill& s = (*skills)[i];
    EXPECT_EQ(s.Name, names[i]);
    EXPECT_EQ(s.ArgumentHint, hints[i]);
    EXPECT_FALSE(s.Description.empty()) << s.Name;
    EXPECT_NE(s.Body.find("$ARGUMENTS"), std::string::npos) << s.Name;
    // A body that opens with dashes would mean the header was never closed, as parseSkill then
    // returns the whole file as the body.
    EXPECT_FALSE(s.Body.starts_with("---")) << s.Name;
  }
}

}  // namespace
}  // namespace vq::project
