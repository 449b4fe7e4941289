/*
 * Checks the campaign prompt and the session handler that relies on it, with string streams in
 * place of a terminal. The prompt is tried alone on a fixed list first. RunAddSession then runs on
 * a real project in a temporary folder: with no campaign to offer, with one chosen by number, and
 * with input that is not a terminal.
 */
#include "cli/authoring_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/path.h"
#include "project/sessions.h"
#include "testsupport/test_util.h"

namespace vq::cli {
namespace {

TEST(AuthoringCommandsTest, PromptForCampaign) {
  const std::vector<std::string> campaigns = {"a/c1", "b"};
  // A number or a path is trimmed, but a path must match exactly, so "B" does not find "b". A bare
  // newline is an empty answer and takes the first campaign, while no input at all must fail.
  const struct {
    std::string input;
    std::string want;  // the campaign, or the error
    bool ok;
  } cases[] = {
      {"\n", "a/c1", true},
      {"  2 \n", "b", true},
      {"b\n", "b", true},
      {"3\n", "selection 3 out of range", false},
      {"0\n", "selection 0 out of range", false},
      {"B\n", "invalid selection \"B\"", false},
      {"", "no campaign chosen (end of input)", false},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    Result<std::string> chosen = promptForCampaign(campaigns, in, out);
    EXPECT_EQ(out.str(), "Choose a campaign:\n  1) a/c1\n  2) b\nSelection [1]: ");
    // Stops the test on a mismatch, because the next line reads either the value or the error
    // depending on the expected outcome.
    ASSERT_EQ(chosen.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *chosen : chosen.error().message(), c.want) << c.input;
  }
}

TEST(AuthoringCommandsTest, AddSessionAsksAtATerminal) {
  testing::TempDir tmp;
  tmp.Mkdir("Library");
  std::istringstream none;
  std::ostringstream out;
  // The input is empty, so a prompt would have failed with the end-of-input error; this message
  // shows that the list is checked first.
  EXPECT_EQ(RunAddSession(tmp.path(), "", 0, "", StdinKind::kTerminal, none, out).message(),
            "no campaigns found in " + tmp.path() + " — run `vq add-campaign <name>` first");

  ASSERT_OK(project::AddCampaign(tmp.path(), "b"));
  tmp.Mkdir("a");
  ASSERT_OK(project::AddCampaign(tmp.Path("a"), "c1"));
  std::istringstream answer("2\n");
  // Started from the subfolder a, yet the menu must also offer b, which lies beside it.
  ASSERT_OK(RunAddSession(tmp.Path("a"), "", 0, "Ambush", StdinKind::kTerminal, answer, out));
  // `out` also served the failed call above, so the exact match shows that the call printed
  // nothing. Number 0 comes out as session 2 in the campaign just added.
  EXPECT_EQ(out.str(), "Choose a campaign:\n  1) a/c1\n  2) b\nSelection [1]: Created session at " +
                           filepath::FromSlash("b/session-2") +
                           ".\n"
                           "Tip: run \"vq skill describe design-session\" for a guided walkthrough.\n");
  EXPECT_EQ(tmp.Read("b/session-2/session.md"), "---\ntype: session-summary\n---\n\n# Session 2: Ambush\n");

  // A valid choice is waiting in the stream, and with piped input it must not be used.
  std::istringstream ignored("1\n");
  EXPECT_EQ(RunAddSession(tmp.path(), "", 0, "", StdinKind::kPipe, ignored, out).message(),
            "campaign name is required (pass as the first argument)");
}

}  // namespace
}  // namespace vq::cli
