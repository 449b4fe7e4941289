/*
 * Pins down the accepted number and boolean spellings, the command-line forms, the exact error
 * texts and the help layout. Most tests walk a table of cases and compare each result with its
 * expected value. The parsing tables build a new Fixture per case, because a FlagSet keeps its
 * values from one Parse to the next. The error texts are compared whole, so a change of wording in
 * the parser has to be made here too.
 */
#include "cmdline/flags.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::cmdline {
namespace {

// Covers the branches that choose a base. "0x_1f" depends on the prefix counting as a digit for
// the underscore check, and "0_7" is octal with the leading 0 as the digit before the underscore.
// The last two cases are the ends of the int64_t range.
TEST(ParseIntTest, AcceptsGoIntegerSyntax) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const Case cases[] = {
      {"20", 20},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1f", 31},
      {"0_7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    auto got = ParseInt(c.text);
    // Has to come before *got, which needs a successful result.
    ASSERT_OK(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// The cases fail at different steps: "08" at a digit outside its base, "1__0" at the underscore
// check after the loop. The two 19-digit numbers fit in uint64_t and fail at the signed limit,
// while the 23-digit one is stopped by the overflow test inside the loop.
TEST(ParseIntTest, RejectsWithGoMessages) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"abc", R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {"-", R"(strconv.ParseInt: parsing "-": invalid syntax)"},
      {"08", R"(strconv.ParseInt: parsing "08": invalid syntax)"},
      {"0x", R"(strconv.ParseInt: parsing "0x": invalid syntax)"},
      {"1__0", R"(strconv.ParseInt: parsing "1__0": invalid syntax)"},
      {"_1", R"(strconv.ParseInt: parsing "_1": invalid syntax)"},
      {"1_", R"(strconv.ParseInt: parsing "1_": invalid syntax)"},
      {"3.5", R"(strconv.ParseInt: parsing "3.5": invalid syntax)"},
      {" 3", R"(strconv.ParseInt: parsing " 3": invalid syntax)"},
      {"9223372036854775808", R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
      {"99999999999999999999999",
       R"(strconv.ParseInt: parsing "99999999999999999999999": value out of range)"},
  };
  for (const Case& c : cases) {
    auto got = ParseInt(c.text);
    // Ends the test when the text was accepted, since there would be no error to read below.
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ParseBoolTest, GoSpellings) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  // An everyday word for true that is still refused, as only the fixed spellings count.
  auto bad = ParseBool("yes");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
}

// A flag set like a real command's: a bool with a letter, an int with a default, a string, a list.
struct Fixture {
  FlagSet flags;
  // The "force" flag holds a pointer to this member, so a Fixture has to be built in place; a
  // moved one would still write to the old object.
  bool force = false;
  Fixture() {
    flags.BoolVar(&force, "force", "f", false, "overwrite");
    flags.Bool("yes", "y", false, "skip confirmation prompt");
    // Cases that do not touch this flag expect 20, which shows that the default survives parsing.
    flags.Int("limit", "l", 20, "maximum number");
    flags.String("to", "", "", "target");
    flags.StringList("level", "L", "levels");
  }
};

// Each row gives the words, the positionals expected from them and the value of all five flags, so
// a form that also disturbs another flag is caught.
TEST(FlagSetTest, ParsesEveryFormAndKeepsPositionals) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    bool force;
    bool yes;
    int64_t limit;
    std::string to;
    std::vector<std::string> levels;
  };
  // Some rows guard the order of checks. "-fl9" is a boolean followed by a letter with its value
  // attached. "--to --force" stores the second word and leaves force false. After "--" even
  // "--force" is positional. In the repeated "--level" row the first use replaces the list with 1
  // and 2, and the second adds "cantrip".
  const Case cases[] = {
      {{}, {}, false, false, 20, "", {}},
      {{"a", "--limit=5", "b"}, {"a", "b"}, false, false, 5, "", {}},
      {{"--limit", "7", "x"}, {"x"}, false, false, 7, "", {}},
      {{"-l5"}, {}, false, false, 5, "", {}},
      {{"-l", "6"}, {}, false, false, 6, "", {}},
      {{"-l=0x10"}, {}, false, false, 16, "", {}},
      {{"-fy"}, {}, true, true, 20, "", {}},
      {{"-fl", "3"}, {}, true, false, 3, "", {}},
      {{"-fl9"}, {}, true, false, 9, "", {}},
      {{"--force=false", "--yes=T"}, {}, false, true, 20, "", {}},
      {{"--to", "--force"}, {}, false, false, 20, "--force", {}},
      {{"--to="}, {}, false, false, 20, "", {}},
      {{"--", "--force", "-l", "1"}, {"--force", "-l", "1"}, false, false, 20, "", {}},
      {{"-", "x"}, {"-", "x"}, false, false, 20, "", {}},
      {{"--level", "1,2", "--level", "cantrip"}, {}, false, false, 20, "", {"1", "2", "cantrip"}},
      {{"-L", "1", "-L2"}, {}, false, false, 20, "", {"1", "2"}},
      {{"--level", R"("a,b",c)"}, {}, false, false, 20, "", {"a,b", "c"}},
      {{"--level", "x,"}, {}, false, false, 20, "", {"x", ""}},
      {{"--level", ""}, {}, false, false, 20, "", {}},
  };
  for (const Case& c : cases) {
    // A new set per row: changed_ stays true after a Parse, so a shared one would add to the list
    // of the row before.
    Fixture f;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    ASSERT_OK(f.flags.Parse(c.args)) << line;
    EXPECT_EQ(f.flags.Args(), c.positional) << line;
    // Read from the bound variable, while the other flags are read from their own storage through
    // Lookup.
    EXPECT_EQ(f.force, c.force) << line;
    EXPECT_EQ(f.flags.Lookup("yes")->bool_value(), c.yes) << line;
    EXPECT_EQ(f.flags.Lookup("limit")->int_value(), c.limit) << line;
    EXPECT_EQ(f.flags.Lookup("to")->string_value(), c.to) << line;
    EXPECT_EQ(f.flags.Lookup("level")->list_value(), c.levels) << line;
  }
}

TEST(FlagSetTest, ErrorsUseTheLibraryTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // "-fx" and "-xf" differ in the reported rest, since letters already handled are dropped. The
  // two-byte character is looked up by its first byte, which is quoted as U+00C3, while the rest
  // of the word is shown raw. In the last row the value is escaped by Quote but the inner parse
  // error is not.
  const Case cases[] = {
      {{"--foo"}, "unknown flag: --foo"},
      {{"--foo=1"}, "unknown flag: --foo"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-fx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-xf"}, "unknown shorthand flag: 'x' in -xf"},
      {{"-\xC3\xA9"}, "unknown shorthand flag: '\xC3\x83' in -\xC3\xA9"},
      {{"--limit"}, "flag needs an argument: --limit"},
      {{"-l"}, "flag needs an argument: 'l' in -l"},
      {{"-fl"}, "flag needs an argument: 'l' in -l"},
      {{"--to"}, "flag needs an argument: --to"},
      {{"--limit", "abc"},
       R"(invalid argument "abc" for "-l, --limit" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {{"-lx"},
       R"(invalid argument "x" for "-l, --limit" flag: strconv.ParseInt: parsing "x": invalid syntax)"},
      {{"--force=maybe"},
       R"(invalid argument "maybe" for "-f, --force" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--level", R"(a"b)"},
       R"(invalid argument "a\"b" for "-L, --level" flag: parse error on line 1, column 2: bare " in non-quoted-field)"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Error err = f.flags.Parse(c.args);
    ASSERT_FALSE(err.ok()) << c.want;
    EXPECT_EQ(err.message(), c.want);
  }
}

TEST(FlagSetTest, BoundVariablesTakeTheDefaultWhenDefined) {
  FlagSet flags;
  // The three variables start with values other than their defaults, so a definition that failed
  // to assign would show.
  int64_t number = 99;
  std::string title = "stale";
  bool dry = true;
  flags.IntVar(&number, "number", "", 0, "n");
  flags.StringVar(&title, "title", "", "", "t");
  flags.BoolVar(&dry, "dry-run", "n", false, "d");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(title, "");
  EXPECT_FALSE(dry);
  // "-n" has no value and takes "true"; the other two take the word after them.
  ASSERT_OK(flags.Parse({"--number", "4", "--title", "The Keep", "-n"}));
  EXPECT_EQ(number, 4);
  EXPECT_EQ(title, "The Keep");
  EXPECT_TRUE(dry);
  EXPECT_TRUE(flags.Lookup("number")->changed());
}

// The flags are defined out of order to show the sorting. "class" has the widest head at 21
// characters, so usage texts start after 24, as does the second line of "note". "parts" shows the
// back-quoted word in place of "int" and no default, because 0 counts as zero; the text default of
// "mode" is quoted.
TEST(FlagSetTest, UsagesAreSortedAlignedAndShowDefaults) {
  FlagSet flags;
  flags.Int("limit", "l", 20, "maximum number of versions/files to show");
  flags.Bool("json", "", false, "emit JSON");
  flags.StringList("class", "c", "filter by class");
  flags.String("root", "", "", "override project root");
  flags.String("mode", "", "fast", "how to run");
  flags.Int("parts", "n", 0, "number of `count` parts");
  flags.Bool("help", "h", false, "help for x");
  flags.String("note", "", "", "first line\nsecond line");
  EXPECT_EQ(flags.FlagUsages(),
            "  -c, --class strings   filter by class\n"
            "  -h, --help            help for x\n"
            "      --json            emit JSON\n"
            "  -l, --limit int       maximum number of versions/files to show (default 20)\n"
            "      --mode string     how to run (default \"fast\")\n"
            "      --note string     first line\n"
            "                        second line\n"
            "  -n, --parts count     number of count parts\n"
            "      --root string     override project root\n");
}

}  // namespace
}  // namespace vq::cmdline
