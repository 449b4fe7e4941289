/*
 * Holds the splitting and joining of cards to exact bytes. The first cases fix where the rule is
 * found and how items are grouped; later ones compare whole parts or their endings, and the round
 * trip feeds the output of Split to Join and expects the source back.
 */
#include "card/card.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::card {
namespace {

// The blank line after the rule and the final line feed lie outside the trimmed description: they
// don't count towards Split's limit, and every part repeats them.
std::string Card(std::string_view description) {
  return "# Ember Snare\n### Level\n1st-level\n### School\nEvocation\n\n---\n\n" + std::string(description) +
         "\n";
}

TEST(CardTest, SplitAtHR) {
  auto parts = splitAtHR("# T\n### Level\n1\n  ---  \nDesc\n");
  ASSERT_OK(parts);
  EXPECT_EQ(parts->header, "# T\n### Level\n1\n");
  EXPECT_EQ(parts->rule, "  ---  \n");
  EXPECT_EQ(parts->description, "Desc\n");
  // Front matter is header, not the rule.
  parts = splitAtHR("---\ntype: spell\n---\n# T\n---\nDesc");
  ASSERT_OK(parts);
  EXPECT_EQ(parts->header, "---\ntype: spell\n---\n# T\n");
  EXPECT_EQ(parts->description, "Desc");
  EXPECT_EQ(splitAtHR("# T\nno rule\n").error().message(), "no horizontal rule (---) found in card");
}

TEST(CardTest, DistributeEvenly) {
  // In the last case the target is 93 / 3 = 31. The first item stays below it at 20, yet its chunk
  // closes, because the two items left are needed for the two chunks left.
  const struct {
    std::vector<std::size_t> lengths;
    std::size_t n;
    std::vector<std::size_t> want;
  } cases[] = {
      {{100, 100, 100}, 2, {2, 1}},  // the target is 150: the first chunk closes at 200
      {{10, 10, 10, 10}, 2, {2, 2}}, {{1000, 1, 1}, 3, {1, 1, 1}}, {{5, 5}, 1, {2}}, {{}, 3, {0}},
      {{1, 1, 100}, 2, {2, 1}},  // the last item must make the second chunk
      {{20, 33, 40}, 3, {1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(distributeEvenly(c.lengths, c.n), c.want);
}

TEST(CardTest, ShortDescriptionsStayWhole) {
  const std::string exact = Card(std::string(550, 'a'));
  auto cards = Split(exact, 2, 550);
  ASSERT_OK(cards);
  EXPECT_EQ(*cards, std::vector<std::string>{exact});
  cards = Split(Card(std::string(275, 'a') + " " + std::string(275, 'b') + "."), 2, 550);
  ASSERT_OK(cards);
  EXPECT_EQ(cards->size(), 1u);  // 551 bytes, but a single sentence cannot be cut
  // Offset 13 is the end of "# Ember Snare". A description over the limit gets a suffix even when
  // only one part results.
  EXPECT_EQ(cards->front(),
            Card(std::string(275, 'a') + " " + std::string(275, 'b') + ".").replace(13, 0, " [1/1]"));
}

TEST(CardTest, SplitsBetweenParagraphsKeepingTheHeader) {
  const std::string p(100, 'x');
  auto cards = Split(Card(p + "\n\n" + p + "\n\n" + p), 2, 200);
  ASSERT_OK(cards);
  ASSERT_EQ(cards->size(), 2u);
  EXPECT_EQ((*cards)[0], "# Ember Snare [1/2]\n### Level\n1st-level\n### School\nEvocation\n\n---\n\n" + p +
                             "\n\n" + p + "\n");
  EXPECT_EQ((*cards)[1],
            "# Ember Snare [2/2]\n### Level\n1st-level\n### School\nEvocation\n\n---\n\n" + p + "\n");
}

TEST(CardTest, CutsBetweenSentencesWithAContinuationLine) {
  // One paragraph can't make two parts, so sentences of 23, 23, 12 and 7 bytes are grouped: the
  // target is 65 / 2 = 32, passed at the second. The dot in v1.5 ends no sentence, as no blank
  // follows it.
  const std::string text = "First sentence is here. Second one, v1.5 style! Third\nwraps? Fourth.";
  auto cards = Split(Card(text), 2, 10);
  ASSERT_OK(cards);
  ASSERT_EQ(cards->size(), 2u);
  EXPECT_TRUE(
      (*cards)[0].ends_with("---\n\nFirst sentence is here. Second one, v1.5 style!\n"
                            "<!-- vq: the paragraph continues on the next card -->\n"))
      << (*cards)[0];
  EXPECT_TRUE((*cards)[1].ends_with("---\n\nThird\nwraps? Fourth.\n")) << (*cards)[1];
  auto joined = Join(*cards);
  ASSERT_OK(joined);
  EXPECT_EQ(*joined, Card(text));
}

TEST(CardTest, SplitFailures) {
  EXPECT_EQ(Split("# T\nno rule", 2, 1).error().message(), "no horizontal rule (---) found in card");
  EXPECT_EQ(Split("### Level\n1\n---\nlong enough. to split.", 2, 1).error().message(),
            "no H1 heading found in card");
}

TEST(CardTest, JoinGivesBackTheCard) {
  const std::string p(80, 'p');
  const std::string tables = "| a | b |\n|---|---|\n| 1. x | 2 |";
  // Asking for 5 parts exceeds the paragraphs of each card, which forces the sentence path; there
  // the table must stay whole despite the dot in "1. x".
  const std::string cards[] = {
      Card(p + "\n\n" + p + "\n\n" + p + "\n\n" + p),
      Card("- one. two.\n- three.\n\n" + tables + "\n\nÉtoile filante. Ça brûle! Über alles."),
      "# Crlf\r\n### Level\r\n2\r\n---\r\n" + p + "\r\n\r\n" + p + "\r\n",
      "---\ntype: spell\n---\n# Fronted\n---\nA. B. C. D. E.",
  };
  for (const std::string& card : cards) {
    for (int parts : {2, 3, 5}) {
      auto split = Split(card, parts, 5);
      ASSERT_OK(split) << card;
      // Join returns a single source as it is, so with one part the comparison below would prove
      // nothing.
      EXPECT_GT(split->size(), 1u) << card;
      auto joined = Join(*split);
      ASSERT_OK(joined);
      EXPECT_EQ(*joined, card) << parts;
    }
  }
}

TEST(CardTest, JoinOfForeignCards) {
  EXPECT_EQ(Join({}).error().message(), "no cards to join");
  EXPECT_EQ(*Join({"as is"}), "as is");
  // The number in the message is the place in the argument list, counted from 1.
  EXPECT_EQ(Join({"# A [1/2]\n---\nx\n", "no rule"}).error().message(),
            "card 2: no horizontal rule (---) found in card");
  // Headers after the first are ignored; empty descriptions are dropped.
  EXPECT_EQ(*Join({"# A [1/3]\n### F\nv\n---\n\nx\n", "# A [2/3]\n---\n\n", "# Other\n---\ny\n"}),
            "# A\n### F\nv\n---\n\nx\n\ny\n");
}

}  // namespace
}  // namespace vq::card
