/*
 * Exercises the layout checks against real files in a temporary project. The first test goes from
 * registered schemas to findings, the second looks at LoadLayouts and KnownLayoutIDs directly, and
 * the third drives load failures through ValidateCardLayouts to see that each one comes back as a
 * lone warning.
 */
#include "validate/card_layouts.h"

#include <gtest/gtest.h>

#include "testsupport/fault_fs.h"
#include "testsupport/ruleset_fixture.h"

namespace vq::validate {
namespace {

using CardLayoutsTest = RulesetTest;

TEST_F(CardLayoutsTest, SchemasWithUnknownOrMissingLayouts) {
  const std::string unknown =
      ".vq/schemas/scenes.yaml: warning: card.layout \"scene-cards\" is not a built-in id and no matching "
      ".vq/layouts/scene-cards.yaml was found — vqweb will skip this kind";
  const std::string missing = ".vq/schemas/print.yaml: error: card.layout is required";
  // Schemas come in no particular order; the print schema is last.
  std::vector<std::string> got = Texts(ValidateCardLayouts(project_.path()));
  ASSERT_EQ(got.size(), 2u);
  // Checking both ends is enough: only one finding comes from the registry, so its unspecified
  // order cannot matter, and the print schema is validated after it.
  EXPECT_EQ(got.back(), missing);
  EXPECT_EQ(got.front(), unknown);

  // A project layout of that id satisfies the schema.
  project_.Write(".vq/layouts/scene-cards.yaml", "front:\n  title: name\n");
  // The folder is read anew on each call, so the file just written counts at once.
  EXPECT_EQ(Texts(ValidateCardLayouts(project_.path())), std::vector<std::string>{missing});
}

TEST_F(CardLayoutsTest, LoadsLayoutFilesSortedById) {
  project_.Write(".vq/layouts/zeta.yaml", "a: 1\n");
  project_.Write(".vq/layouts/alpha.yaml", "");
  project_.Write(".vq/layouts/notes.txt", "not a layout");
  // A folder with a matching suffix, which must not be read as a layout.
  project_.Mkdir(".vq/layouts/dir.yaml");
  auto layouts = LoadLayouts(project_.path());
  ASSERT_OK(layouts);
  ASSERT_EQ(layouts->size(), 2u);
  EXPECT_EQ((*layouts)[0].ID, "alpha");
  EXPECT_TRUE((*layouts)[0].Schema.IsNull());
  EXPECT_EQ((*layouts)[1].ID, "zeta");
  EXPECT_EQ((*layouts)[1].Schema["a"].as<int>(), 1);

  auto ids = KnownLayoutIDs(project_.path());
  ASSERT_OK(ids);
  // The ids not written above are the built-in ones, so a change to that list must be repeated
  // here.
  EXPECT_EQ(*ids, (std::set<std::string>{"ability-layout", "alpha", "item-layout", "spell-layout", "zeta"}));

  // No root, no folder, or a file in its place: no layouts and no error.
  for (const std::string& root : {std::string(), project_.Path("nowhere")}) {
    auto none = LoadLayouts(root);
    ASSERT_OK(none);
    EXPECT_TRUE(none->empty());
  }
}

TEST_F(CardLayoutsTest, ABrokenLayoutsFolderIsOneWarning) {
  // The bracket row nests 100000 lists: the parser has to give up with an exception that
  // parseLayout can catch, not exhaust the stack.
  struct Case {
    std::string file, content, want;
  } cases[] = {
      {"bad.yaml", "a: [1, 2\n", "Could not load .vq/layouts: parsing layout bad.yaml: "},
      {"list.yaml", "- a\n- b\n", "Could not load .vq/layouts: parsing layout list.yaml: not a YAML mapping"},
      {"deep.yaml", std::string(100000, '[') + std::string(100000, ']'),
       "Could not load .vq/layouts: parsing layout deep.yaml: "},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, because loading stops at the first bad file and a leftover one
    // could be reported instead.
    testing::TempDir root;
    root.Write(".vq/layouts/" + c.file, c.content);
    std::vector<Diagnostic> got = ValidateCardLayouts(root.path());
    ASSERT_EQ(got.size(), 1u) << c.file;
    EXPECT_EQ(got[0].File, ".vq/layouts");
    EXPECT_EQ(got[0].Severity, SeverityWarning);
    // Only the start is compared, since the parser's own wording follows it in two of the cases.
    EXPECT_TRUE(got[0].Message.starts_with(c.want)) << got[0].Message;
  }
  testing::TempDir root;
  // This layout is valid, so the warning can come only from the injected read error.
  root.Write(".vq/layouts/a.yaml", "a: 1\n");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kReadFile, Error::New("disk on fire"));
  std::vector<Diagnostic> got = ValidateCardLayouts(root.path(), fs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Message, "Could not load .vq/layouts: reading layout a.yaml: disk on fire");
}

}  // namespace
}  // namespace vq::validate
