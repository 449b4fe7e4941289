/*
 * Pins the text helpers to Go's output with tables of inputs and expected results. Each test walks
 * its table with EXPECT, so one wrong row does not hide the rows after it, and the failing row is
 * named in the message. The rows sit mostly at the edges: invalid UTF-8, empty pieces, the integer
 * limit and units that are zero.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// The explicit length 5 in the NUL row keeps the "x" after the zero byte. The encoded surrogate
// comes out as three \x escapes, since each of its bytes fails to decode by itself, while an
// encoded U+FFFD passes through unchanged.
TEST(QuoteTest, MatchesGoQuoting) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"notes/aux.md", R"("notes/aux.md")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r\a\b\f\v", R"("a\nb\tc\r\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xC3\xA9 \xE2\x80\x94 drag\xC3\xB3n", "\"caf\xC3\xA9 \xE2\x80\x94 drag\xC3\xB3n\""},  // printable runes stay
      {"\xff\xfe", R"("\xff\xfe")"},                          // invalid bytes
      {"\xC2\xA0", R"("\u00a0")"},                            // no-break space is not printable
      {"\xE2\x80\x8B", R"("\u200b")"},                        // zero-width space (format)
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},                // language tag (format, astral)
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},                  // encoded surrogate is invalid
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                   // a real U+FFFD is printable
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, QuotesOneRuneInSingleQuotes) {
  const struct {
    char32_t in;
    std::string want;
  } cases[] = {{U'x', "'x'"}, {U'\'', R"('\'')"}, {U'"', R"('"')"}, {U'\\', R"('\\')"},
               {U'\t', R"('\t')"}, {0xE9, "'\xC3\xA9'"}, {0x85, R"('\u0085')"}};
  // The rune is printed as a number because C++20 deletes the output of char32_t to a narrow
  // stream.
  for (const auto& c : cases) EXPECT_EQ(QuoteRune(c.in), c.want) << static_cast<uint32_t>(c.in);
}

TEST(SplitTest, KeepsEveryPieceEmptyOnesToo) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Split("", ';'), V{""});
  EXPECT_EQ(Split("a", ';'), V{"a"});
  // Four separators give five pieces, the empty ones at both ends included.
  EXPECT_EQ(Split(";a;;b;", ';'), (V{"", "a", "", "b", ""}));
}

// Leading zeros do not switch to octal, so "007" is 7, and "0x10" fails because reading stops at
// the "x". The last two rows are the largest int64_t and the number after it.
TEST(ParseIntTest, ReadsSignedDecimalsOnly) {
  const struct {
    const char* in;
    std::optional<int64_t> want;
  } cases[] = {{"3", 3},           {"+3", 3},     {"-12", -12}, {"007", 7},      {"", std::nullopt},
               {"+", std::nullopt}, {"+-3", std::nullopt}, {"3x", std::nullopt}, {" 3", std::nullopt},
               {"0x10", std::nullopt}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.in), c.want) << c.in;
}

// Once a larger unit is present the smaller ones are written even when zero, as in "2h0m0s", and
// 336h stays in hours instead of becoming days. The last row keeps nine fraction digits because
// its only non-zero digit is the ninth.
TEST(DurationTest, MatchesGoFormatting) {
  using std::chrono::nanoseconds;
  using namespace std::chrono_literals;
  struct Case {
    nanoseconds in;
    std::string want;
  } cases[] = {
      {0s, "0s"},
      {5s, "5s"},
      {90s, "1m30s"},
      {2h, "2h0m0s"},
      {336h, "336h0m0s"},
      {26h + 3min + 12s, "26h3m12s"},
      {1500ms, "1.5s"},
      {250ms, "250ms"},
      {nanoseconds(1200), "1.2\xC2\xB5s"},
      {nanoseconds(7), "7ns"},
      {-90s, "-1m30s"},
      {1h + nanoseconds(1), "1h0m0.000000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace vq
