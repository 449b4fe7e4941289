// vq schema list, dump, describe, example, ruleset and rulesets, run as programs against a real
// server's "5e-srd" ruleset, then with that server stopped.
#include <gtest/gtest.h>

#include "base/json.h"
#include "program_runner.h"
#include "testsupport/server_fixture.h"

namespace vq::e2e {
namespace {

// Stands between two entries and not after the last, so a listing of six types holds it five
// times.
const std::string kSeparator = "\n" + std::string(72, '-') + "\n\n";
const std::string kSchemas = "  abilities\n  items\n  npcs\n  print\n  scenes\n  spells\n";
// Ends right after "Enter number: " with no line break. What follows in the output tells a good
// choice from a refused one: the tests expect a line break after a good one and nothing after a
// refusal.
const std::string kPrompt =
    "Select a content type to describe:\n\n  1) abilities\n  2) items\n  3) npcs\n  4) print\n  5) scenes\n"
    "  6) spells\n\nEnter number: ";

// Counts matches that do not overlap, by resuming behind each one: "aa" in "aaaa" is found at 0
// and 2, giving 2. `part` must not be empty, or the search would not advance.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each test gets a server and a home of its own, so a ruleset cached or chosen in one test cannot
// show up in another.
class SchemaE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::TestServer::Start();
    ASSERT_OK(started);
    server_ = std::move(*started);
    // Points the "dev" environment at this server; it takes effect together with "env": "dev" in
    // the configuration below.
    runner_.SetEnv("TOMEKEEP_DEV_API", server_->base_url());
    Json config = Json::object();
    config["apiKey"] = server_->api_key();
    config["email"] = server_->email();
    config["env"] = "dev";
    // Puts the credentials where a login would have stored them, so the commands run as a
    // signed-in user without a browser.
    runner_.tmp().Write("home/.vq/config.json", config.dump(2));
  }

  ProgramRun Vq(const std::vector<std::string>& args, const std::string& input = "") {
    return runner_.Run(VqProgram(), args, input);
  }
  // vq expected to succeed without a word on standard error, so a stray warning fails the test as
  // well; returns its output.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    ProgramRun r = Vq(args, input);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  // vq expected to fail with exactly `message`, followed by the command's usage; returns its output.
  std::string Fails(const std::vector<std::string>& args, const std::string& message,
                    const std::string& input = "") {
    ProgramRun r = Vq(args, input);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with("Error: " + message + "\nUsage:\n")) << r.err;
    return r.out;
  }

  // Held by pointer because the server is started in SetUp, where a failure can be reported and
  // keeps the test body from running.
  std::unique_ptr<testing::TestServer> server_;
  ProgramRunner runner_;
};

TEST_F(SchemaE2ETest, ListsAndDumpsTheSchemasOfTheServedRuleset) {
  EXPECT_EQ(Ok({"schema", "list"}), kSchemas);
  EXPECT_EQ(Ok({"schema", "rulesets"}), "  5e-srd  (active)\n");

  const std::string spells = Ok({"schema", "dump", "spells"});
  EXPECT_TRUE(
      spells.starts_with("ruleset: 5e-srd\ndir_pattern: spells\nlabel: Spell\nlabel_plural: Spells\n"
                         "sections:\n    - name: Level\n      form: inline\n"))
      << spells;
  // The levels are quoted so that YAML reads them as strings and not as numbers.
  EXPECT_NE(spells.find("\n      values:\n          - \"0\"\n          - \"1\"\n"), std::string::npos)
      << spells;
  EXPECT_NE(spells.find("\ncard:\n    layout: spell-layout\n    default_print_backs: true\n"),
            std::string::npos);
  // No card: no card key; the print sheet is a schema of its own.
  EXPECT_EQ(Ok({"schema", "dump", "scenes"}).find("card:"), std::string::npos);
  EXPECT_TRUE(
      Ok({"schema", "dump", "print"}).starts_with("ruleset: 5e-srd\ndir_pattern: print\nlabel: Print\n"));

  Fails({"schema", "dump"}, "specify a schema type (dir_pattern) — see `vq schema list`");
  // Type names are matched with regard to case: "spells" is found above, "Spells" is not.
  Fails({"schema", "dump", "Spells"}, "schema \"Spells\" not found in ruleset \"5e-srd\"");
}

TEST_F(SchemaE2ETest, DescribesOneTypeAllTypesOrThePickedOne) {
  // Kept as the reference for the rest of the test: picking a number and asking for "all" must
  // both reproduce this text exactly.
  const std::string spells = Ok({"schema", "describe", "spells"});
  EXPECT_TRUE(
      spells.starts_with("content_type: spells\nruleset: 5e-srd\ndir_pattern: spells\ntype_hint: Set "
                         "`type: spell` in the file's frontmatter. The folder a file lives in does not "
                         "affect its type.\nsuggested_sections:\n  - ## Level — a list of `- **Name:** "
                         "description` entries, laid out along the line\n      The spell's level, 0 for a "
                         "cantrip.\n"))
      << spells;
  EXPECT_NE(spells.find("validated:\n  - Nothing. Nothing about this type is enforced"), std::string::npos);
  EXPECT_NE(Ok({"schema", "describe", "npcs"}).find("validated:\n  - Every link must resolve"),
            std::string::npos);

  // The picked type is described after the prompt and an empty line.
  EXPECT_EQ(Ok({"schema", "describe"}, "6\n"), kPrompt + "\n" + spells);
  // Spaces around the number are ignored, and input that ends without a line break still counts as
  // an answer.
  EXPECT_EQ(Ok({"schema", "describe"}, " 6 "), kPrompt + "\n" + spells);

  const std::string all = Ok({"schema", "describe", "all"});
  EXPECT_EQ(Count(all, kSeparator), 5u);
  EXPECT_TRUE(all.starts_with("content_type: abilities\n")) << all;
  // The types come in the order of the prompt, so spells is the last one and no separator follows
  // it.
  EXPECT_TRUE(all.ends_with(kSeparator + spells)) << all;

  // With --json and no type: every guide as one array, never a prompt.
  const std::string json = Ok({"schema", "describe", "--json"});
  auto guides = ParseJson(json);
  ASSERT_OK(guides);
  ASSERT_TRUE(guides->is_array());
  // Stops the test here if the count is off, since the checks below index the sixth guide
  // directly.
  ASSERT_EQ(guides->size(), 6u);
  EXPECT_EQ((*guides)[5]["type"], "spells");
  // 17 characters cover the opening words up to and including the closing backquote.
  EXPECT_EQ((*guides)[5]["type_hint"].get<std::string>().substr(0, 17), "Set `type: spell`");
  // Checked on the raw text, because the parsed value would not show the indentation or the line
  // breaks.
  EXPECT_TRUE(json.starts_with("[\n  {\n    \"ruleset\": \"5e-srd\",\n")) << json;
  EXPECT_TRUE(json.ends_with("]\n"));
  const std::string one = Ok({"schema", "describe", "npcs", "--json"});
  EXPECT_TRUE(one.starts_with("{\n  \"ruleset\": \"5e-srd\",\n  \"type\": \"npcs\",\n")) << one;
  // With --json, "all" and no type at all mean the same; without it, leaving out the type brings
  // up the prompt.
  EXPECT_EQ(Ok({"schema", "describe", "all", "--json"}), json);
}

TEST_F(SchemaE2ETest, RefusesBadSelectionsAndMissingTypes) {
  struct Case {
    std::string input;
    std::string error;
  };
  // 0 and 7 lie just outside the range of 1 to 6. A type name is no answer to the prompt even
  // though it is valid as an argument, and empty input is reported as a read error rather than a
  // bad selection.
  const Case cases[] = {
      {"0\n", "invalid selection \"0\" — enter a number between 1 and 6"},
      {"7\n", "invalid selection \"7\" — enter a number between 1 and 6"},
      {"spells\n", "invalid selection \"spells\" — enter a number between 1 and 6"},
      {"", "reading input: EOF"},
  };
  // The output is the prompt and nothing else, so no guide is printed after a refused choice.
  for (const Case& c : cases) EXPECT_EQ(Fails({"schema", "describe"}, c.error, c.input), kPrompt) << c.input;
  // describe goes by the plural folder name, so the singular that example accepts is refused here.
  // A type given as an argument brings up no prompt, hence the empty output.
  EXPECT_EQ(Fails({"schema", "describe", "spell"}, "schema type \"spell\" not found in ruleset \"5e-srd\""),
            "");
}

TEST_F(SchemaE2ETest, PrintsTheWorkedExamples) {
  const std::string spell = Ok({"schema", "example", "spell"});
  EXPECT_TRUE(spell.starts_with("# Ember Snare\n\n### Level\n\n1\n\n### School\n\nEvocation\n")) << spell;
  // The numbering is the same as for describe but the names are singular, so 6 picks the spell
  // example.
  EXPECT_EQ(Ok({"schema", "example"}, "6\n"),
            "Select a content type to example:\n\n  1) ability\n  2) item\n  3) npc\n  4) print\n  5) scene\n"
            "  6) spell\n\nEnter number: \n" +
                spell);
  const std::string all = Ok({"schema", "example", "all"});
  EXPECT_EQ(Count(all, kSeparator), 5u);
  EXPECT_TRUE(all.ends_with(kSeparator + spell));
  Fails({"schema", "example", "dragon"}, "no example for \"dragon\" in ruleset \"5e-srd\"");
}

TEST_F(SchemaE2ETest, ChoosesOnlyACachedRuleset) {
  EXPECT_EQ(Ok({"schema", "ruleset"}), "5e-srd\n");
  // The refusal lists what could be chosen, which at this point is the served ruleset alone.
  Fails({"schema", "ruleset", "other-id"}, "unknown ruleset \"other-id\" (available: [5e-srd])");

  // A second ruleset someone cached; choosing it writes the working folder's configuration.
  runner_.tmp().Write("home/.vq/cache/rulesets/homebrew.yaml",
                      "ruleset: homebrew\ndir_pattern: potions\nlabel: Potion\n");
  EXPECT_EQ(Ok({"schema", "ruleset", "homebrew"}), "Active ruleset set to \"homebrew\"\n");
  auto local = ParseJson(runner_.tmp().Read("work/.vq/config.json"));
  ASSERT_OK(local);
  EXPECT_EQ((*local)["ruleset"], "homebrew");
  // The choice stores the environment beside the ruleset, not the ruleset alone.
  EXPECT_EQ((*local)["env"], "dev");

  // These runs share the working folder whose configuration was just written, so they follow the
  // new choice. The served ruleset stays listed but is no longer the active one.
  EXPECT_EQ(Ok({"schema", "ruleset"}), "homebrew\n");
  EXPECT_EQ(Ok({"schema", "rulesets"}), "  5e-srd\n  homebrew  (active)\n");
  EXPECT_EQ(Ok({"schema", "list"}), "  potions\n");
  // The examples belong to a ruleset: the spell example that works under "5e-srd" is not offered
  // for another one.
  Fails({"schema", "example", "spell"}, "no examples available for ruleset \"homebrew\"");
}

// Once downloaded, everything works with the service gone; before that only the commands that
// need no ruleset do, and the others say what to do.
TEST_F(SchemaE2ETest, WorksOfflineFromTheCache) {
  // This run has to come before Stop: it downloads the ruleset that the later commands read from
  // the cache.
  EXPECT_EQ(Ok({"schema", "list"}), kSchemas);
  const std::string dump = Ok({"schema", "dump", "npcs"});
  server_->Stop();
  EXPECT_EQ(Ok({"schema", "list"}), kSchemas);
  EXPECT_EQ(Ok({"schema", "dump", "npcs"}), dump);
  EXPECT_EQ(Ok({"schema", "rulesets"}), "  5e-srd  (active)\n");

  // Has a home of its own with an empty cache, unlike runner_, whose cache was filled above.
  ProgramRunner fresh;
  // Still the address of the stopped server, so a download attempt finds nobody there. For the
  // same reason the key in the configuration need not be a real one.
  fresh.SetEnv("TOMEKEEP_DEV_API", server_->base_url());
  fresh.tmp().Write("home/.vq/config.json", R"({"apiKey": "k", "email": "gm@example.com", "env": "dev"})");
  ProgramRun r = fresh.Run(VqProgram(), {"schema", "list"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      r.err.starts_with("Error: the \"5e-srd\" ruleset isn't downloaded yet — connect to the internet once "
                        "and re-run to enable schema commands\nUsage:\n"))
      << r.err;
  // The examples need no download, so this succeeds with the same empty cache that made the list
  // fail.
  r = fresh.Run(VqProgram(), {"schema", "example", "npc"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("# ")) << r.out;
  // With nothing chosen and nothing cached, the name of the default ruleset is still printed.
  EXPECT_EQ(fresh.Run(VqProgram(), {"schema", "ruleset"}).out, "5e-srd\n");
}

}  // namespace
}  // namespace vq::e2e
