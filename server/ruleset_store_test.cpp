/*
 * Tests the rulesets built into the server and the functions that parse and publish them. The
 * BuiltinRuleset tests each decode the YAML stream anew through DecodeBuiltin, which takes its
 * bytes from BuiltinFile, and then walk the schemas with Each and Parts, so they share no state
 * and can run in any order. Another test compares the embedded files with the folder on disk. The
 * remaining tests mostly feed small literal inputs to ParseNamesList, EtagMatches and
 * RulesetStore::FromFiles and pin exact results, down to the wording of error messages.
 */
#include "server/ruleset_store.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

// Finds a file by its exact path and returns a view of the embedded bytes, not a copy. A path that
// is not there marks the test as failed and yields an empty view, so the caller still runs on.
std::string_view BuiltinFile(std::string_view path) {
  for (const EmbeddedFile& f : EmbeddedRulesetFiles()) {
    if (f.path == path) return f.bytes;
  }
  // ADD_FAILURE rather than an ASSERT macro, because those return without a value and compile only
  // in functions that return void.
  ADD_FAILURE() << "no built-in file " << path;
  return {};
}

// The built-in stream, decoded: the context document first, then the schemas by dir_pattern.
struct DecodedRuleset {
  // Stays a null node when the stream is empty or does not decode, which an IsMap check then
  // catches.
  YAML::Node context;
  std::map<std::string, YAML::Node> schemas;
};

// Reports a YAML error as a test failure and returns an empty result instead of throwing. Loops
// over the schemas then have nothing to visit, but the test has already failed.
DecodedRuleset DecodeBuiltin() {
  DecodedRuleset out;
  std::vector<YAML::Node> docs;
  try {
    // LoadAll gives one node per YAML document in the stream, in stream order. It takes a
    // std::string, hence the copy of the view.
    docs = YAML::LoadAll(std::string(BuiltinFile("5e-srd/ruleset.yaml")));
  } catch (const YAML::Exception& e) {
    ADD_FAILURE() << "ruleset does not decode: " << e.what();
    return out;
  }
  for (size_t i = 0; i < docs.size(); ++i) {
    // Position alone makes a document the context; its keys are not looked at here.
    if (i == 0) {
      out.context = docs[i];
      continue;
    }
    // The fallback turns a missing dir_pattern into "" instead of an exception. One such schema is
    // filed under "", and a second one is reported as a duplicate.
    std::string dir = docs[i]["dir_pattern"].as<std::string>("");
    EXPECT_FALSE(out.schemas.contains(dir)) << "dir_pattern " << dir << " twice";
    // The check above does not stop the loop, so on a duplicate the later document takes the place
    // of the earlier one.
    out.schemas[dir] = docs[i];
  }
  return out;
}

// Calls `visit` on every element of a sequence, or on nothing when the key is absent.
void Each(const YAML::Node& seq, const std::function<void(const YAML::Node&)>& visit) {
  // Only an absent key is skipped. A key written without a value is a defined null node, so it
  // goes on to fail the sequence check.
  if (!seq) return;
  // Leaves only this call of Each: the failure is recorded, `visit` is not called, and the calling
  // test carries on.
  ASSERT_TRUE(seq.IsSequence());
  for (const YAML::Node& n : seq) visit(n);
}

// Every Part of a schema: the lead line, the sections' own and listed parts, the blocks' parts.
std::vector<YAML::Node> Parts(const YAML::Node& schema) {
  std::vector<YAML::Node> parts;
  if (schema["lead_italic"]) parts.push_back(schema["lead_italic"]);
  Each(schema["sections"], [&](const YAML::Node& s) {
    // A section with contents stands for its listed parts and is not a part itself; one without
    // contents is its own single part. A section holding contents [a, b] thus adds a and b, while
    // one holding just a name and a form adds itself.
    if (s["contents"]) {
      for (const YAML::Node& p : s["contents"]) parts.push_back(p);
    } else {
      parts.push_back(s);
    }
  });
  // Blocks add only what their contents list, never themselves, so a block without contents adds
  // nothing.
  Each(schema["blocks"],
       [&](const YAML::Node& b) { Each(b["contents"], [&](const YAML::Node& p) { parts.push_back(p); }); });
  return parts;
}

TEST(BuiltinRuleset, OpensWithContextThenOneSchemaPerContentType) {
  DecodedRuleset r = DecodeBuiltin();
  // Fatal, because subscripting a scalar node below would throw rather than give a readable
  // failure.
  ASSERT_TRUE(r.context.IsMap());
  EXPECT_EQ(r.context["ruleset"].as<std::string>(""), "5e-srd");
  EXPECT_FALSE(r.context["context"].as<std::string>("").empty());
  EXPECT_FALSE(r.context["dir_pattern"]);

  std::set<std::string> dirs;
  for (const auto& [dir, schema] : r.schemas) {
    dirs.insert(dir);
    EXPECT_EQ(schema["ruleset"].as<std::string>(""), "5e-srd") << dir;
    EXPECT_FALSE(schema["context"]) << dir << ": a context would hide the schema";
  }
  // Compares whole sets, so an added schema fails here as much as a missing one, and so does a
  // schema filed under "" for want of a dir_pattern.
  EXPECT_EQ(dirs, (std::set<std::string>{"abilities", "items", "npcs", "print", "scenes", "spells"}));
}

// Type tags come from the labels (lower-cased, trailing "s" dropped); they must be distinct
// and match the tags that picks refer to.
TEST(BuiltinRuleset, LabelsGiveDistinctTagsThatPicksReferTo) {
  DecodedRuleset r = DecodeBuiltin();
  // Maps each dir_pattern to the tag its label must produce. The tags differ from one another, so
  // labels that all match are distinct too.
  std::map<std::string, std::string> tags = {{"npcs", "npc"},   {"scenes", "scene"},      {"spells", "spell"},
                                             {"items", "item"}, {"abilities", "ability"}, {"print", "print"}};
  std::set<std::string> known;
  for (const auto& [dir, tag] : tags) {
    // Must come before the subscript below, which would insert an empty node for a missing schema.
    ASSERT_TRUE(r.schemas.contains(dir));
    std::string label = r.schemas[dir]["label"].as<std::string>("");
    std::string lowered = ToLower(label);
    // Drops one "s" at most: "Spells" becomes "spells" and then "spell", but "Abilities" would
    // become "abilitie" and fail against "ability". The size check keeps a label of just "s" from
    // becoming empty.
    if (lowered.size() > 1 && lowered.back() == 's') lowered.pop_back();
    EXPECT_EQ(lowered, tag) << dir << " label " << label;
    // Adds the expected tag, not the computed one, so a wrong label does not also fail every pick
    // that refers to its type.
    known.insert(tag);
  }
  for (const auto& [name, schema] : r.schemas) {
    const std::string& dir = name;  // clang 14 cannot capture a structured binding in a lambda
    Each(schema["sections"], [&](const YAML::Node& s) {
      if (s["pick"]) {
        // A pick without a type reads as "", which is not a known tag, and so fails as well.
        EXPECT_TRUE(known.contains(s["pick"]["type"].as<std::string>(""))) << dir;
      }
    });
    Each(schema["blocks"], [&](const YAML::Node& b) {
      if (b["pick"]) {
        EXPECT_TRUE(known.contains(b["pick"]["type"].as<std::string>(""))) << dir;
      }
    });
  }
}

// Forms, menus and card layouts are only meaningful when the client knows them.
TEST(BuiltinRuleset, FormsMenusAndLayoutsAreKnownValues) {
  // The empty string is listed because a part without a form reads as "".
  const std::set<std::string> forms = {"",        "prose",      "table",       "inline",     "quoted",
                                       "bullets", "read-aloud", "plain-lines", "subsections"};
  const std::set<std::string> menus = {"npcs/appearance", "npcs/manner",      "npcs/secrets", "npcs/quotes",
                                       "npcs/names",      "scenes/situation", "scenes/notes", "scenes/tone"};
  const std::set<std::string> layouts = {"spell-layout", "ability-layout", "item-layout"};
  DecodedRuleset r = DecodeBuiltin();
  for (const auto& [name, schema] : r.schemas) {
    const std::string& dir = name;  // clang 14 cannot capture a structured binding in a lambda
    for (const YAML::Node& part : Parts(schema)) {
      EXPECT_TRUE(forms.contains(part["form"].as<std::string>(""))) << dir << ": " << part["form"];
      if (part["menu"]) {
        EXPECT_TRUE(menus.contains(part["menu"].as<std::string>())) << dir;
      }
      // A form, a prompt or a menu is enough, but a part needs one of them: a section with only a
      // name fails here.
      EXPECT_TRUE(part["form"] || part["prompt"] || part["menu"]) << dir << ": an empty part";
    }
    Each(schema["sections"], [&](const YAML::Node& s) {
      Each(s["seed_from"], [&](const YAML::Node& seed) {
        // Only a seed whose source is "menu" has its list looked up among the menus; lists of
        // other sources are not checked here.
        if (seed["source"].as<std::string>("") == "menu") {
          EXPECT_TRUE(menus.contains(seed["list"].as<std::string>(""))) << dir;
        }
      });
    });
    // A card is optional, but one that is present must name a known layout, since a missing layout
    // reads as "".
    if (schema["card"]) {
      EXPECT_TRUE(layouts.contains(schema["card"]["layout"].as<std::string>(""))) << dir;
    }
  }
}

// Tests both directions: the first three schemas must say "checked", and the other three must not.
TEST(BuiltinRuleset, LinksAreCheckedWhereTheyMatter) {
  DecodedRuleset r = DecodeBuiltin();
  const std::map<std::string, bool> checked = {{"npcs", true},    {"scenes", true}, {"print", true},
                                               {"spells", false}, {"items", false}, {"abilities", false}};
  for (const auto& [dir, want] : checked) {
    std::string links = r.schemas[dir]["rules"]["links"].as<std::string>("");
    // Anything but the exact word "checked" counts as unchecked, including a missing rules or
    // links key, which reads as "".
    EXPECT_EQ(links == "checked", want) << dir << " links: " << links;
  }
}

// Placements name what they refer to: a block goes after a section or another block of its
// schema, and a facet reads the heading of one of its schema's sections.
TEST(BuiltinRuleset, PlacementsNameSectionsOrBlocksOfTheirSchema) {
  DecodedRuleset r = DecodeBuiltin();
  for (const auto& [name, schema] : r.schemas) {
    const std::string& dir = name;  // clang 14 cannot capture a structured binding in a lambda
    std::set<std::string> sections;
    // Holds section names and block ids together, since `after` may name either; `sections` holds
    // only the former, for `section` and `heading`.
    std::set<std::string> anchors;
    Each(schema["sections"], [&](const YAML::Node& s) {
      sections.insert(s["name"].as<std::string>(""));
      anchors.insert(s["name"].as<std::string>(""));
    });
    // All ids are collected before the first placement is checked, so a block may be placed after
    // one that is listed later in the schema.
    Each(schema["blocks"], [&](const YAML::Node& b) { anchors.insert(b["id"].as<std::string>("")); });
    Each(schema["blocks"], [&](const YAML::Node& b) {
      const std::string id = b["id"].as<std::string>("");
      // Returns from the lambda only: a block without a placement is skipped and the next one is
      // visited.
      if (!b["at"]) return;
      if (const YAML::Node after = b["at"]["after"]) {
        EXPECT_TRUE(anchors.contains(after.as<std::string>()))
            << dir << " block " << id << " after " << after;
        // The block's own id is among the anchors, so a block placed after itself would pass the
        // check above.
        EXPECT_NE(after.as<std::string>(), id) << dir;
      }
      if (const YAML::Node section = b["at"]["section"]) {
        EXPECT_TRUE(sections.contains(section.as<std::string>()))
            << dir << " block " << id << " in " << section;
      }
    });
    Each(schema["facets"], [&](const YAML::Node& f) {
      if (!f["at"]) return;
      if (const YAML::Node heading = f["at"]["heading"]) {
        EXPECT_TRUE(sections.contains(heading.as<std::string>())) << dir << " facet reads " << heading;
      }
    });
  }
}

// Every field a schema can carry appears somewhere in the stream, with the YAML kind the
// client decodes it as, so a client that drops or mistypes a field is caught by this ruleset.
TEST(BuiltinRuleset, UsesEveryFieldWithItsType) {
  DecodedRuleset r = DecodeBuiltin();
  // Dotted names of the fields met so far, gathered over all schemas. A field may be missing from
  // any one schema, and only a field missing from all of them fails at the end.
  std::set<std::string> seen;
  // Skips an absent field. A field of the wrong kind is still recorded, so it is reported once for
  // its kind and not a second time as unused.
  auto scalar = [&](const YAML::Node& n, const std::string& name) {
    if (!n) return;
    EXPECT_TRUE(n.IsScalar()) << name;
    seen.insert(name);
  };
  auto boolean = [&](const YAML::Node& n, const std::string& name) {
    if (!n) return;
    bool value = false;
    // Decoding tells a bool from other scalars, which IsScalar cannot, and convert returns false
    // on a mismatch where as<bool>() would throw. The decoded value itself does not matter.
    EXPECT_TRUE(YAML::convert<bool>::decode(n, value)) << name << " is not a bool";
    seen.insert(name);
  };
  // Shared by sections and blocks; `owner` keeps their records apart, so a pick in a section gives
  // "section.pick.type" and one in a block gives "block.pick.type". Use in one does not count for
  // the other.
  auto pick = [&](const YAML::Node& n, const std::string& owner) {
    if (!n) return;
    scalar(n["type"], owner + ".pick.type");
    scalar(n["into"], owner + ".pick.into");
    boolean(n["link"], owner + ".pick.link");
  };
  auto seeds = [&](const YAML::Node& n, const std::string& owner) {
    Each(n, [&](const YAML::Node& s) {
      for (const char* key : {"source", "type", "list", "label"}) scalar(s[key], owner + ".seed_from." + key);
    });
  };
  for (const auto& [dir, schema] : r.schemas) {
    for (const char* key : {"label", "label_plural"}) scalar(schema[key], key);
    // Records presence only, as the lead line is a part with keys of its own and not a scalar.
    if (schema["lead_italic"]) seen.insert("lead_italic");
    Each(schema["sections"], [&](const YAML::Node& s) {
      for (const char* key : {"name", "form", "prompt", "menu", "insert"})
        scalar(s[key], std::string("section.") + key);
      // A list of one part does not count as use. Somewhere a section must list at least two, so
      // that a client reading only the first part would differ.
      if (s["contents"] && s["contents"].size() > 1) seen.insert("section.contents");
      pick(s["pick"], "section");
      seeds(s["seed_from"], "section");
    });
    Each(schema["blocks"], [&](const YAML::Node& b) {
      for (const char* key : {"id", "insert", "widget"}) scalar(b[key], std::string("block.") + key);
      if (b["at"]) {
        EXPECT_TRUE(b["at"].IsMap());
        // Checks the values under whatever keys the placement has, so a key unknown to this test
        // must hold a scalar too.
        for (const auto& kv : b["at"]) EXPECT_TRUE(kv.second.IsScalar());
        seen.insert("block.at");
      }
      if (b["columns"]) {
        EXPECT_TRUE(b["columns"].IsSequence());
        seen.insert("block.columns");
      }
      if (b["contents"]) seen.insert("block.contents");
      pick(b["pick"], "block");
      seeds(b["seed_from"], "block");
    });
    Each(schema["facets"], [&](const YAML::Node& f) {
      for (const char* key : {"key", "label", "units"}) scalar(f[key], std::string("facet.") + key);
      boolean(f["multi"], "facet.multi");
      if (f["values"]) seen.insert("facet.values");
      if (f["at"]) {
        scalar(f["at"]["heading"], "facet.at.heading");
        int level = 0;
        // Unlike the heading, the level is not optional: a facet with `at` but no level fails.
        // Decoding to int also refuses a scalar such as "two", which a kind check would let
        // through.
        EXPECT_TRUE(YAML::convert<int>::decode(f["at"]["level"], level)) << "facet.at.level";
        seen.insert("facet.at.level");
      }
      Each(f["bands"], [&](const YAML::Node& band) {
        scalar(band["value"], "facet.bands.value");
        scalar(band["label"], "facet.bands.label");
      });
    });
    if (const YAML::Node rules = schema["rules"]) scalar(rules["links"], "rules.links");
    if (const YAML::Node card = schema["card"]) {
      scalar(card["layout"], "card.layout");
      boolean(card["default_print_backs"], "card.default_print_backs");
      scalar(card["print_grid_class"], "card.print_grid_class");
      if (card["content"]) {
        if (card["content"]["match"]) seen.insert("card.content.match");
        // Fields count as used only when they are a map; any other kind leaves the name unrecorded
        // and fails in the list below.
        if (card["content"]["fields"].IsMap()) seen.insert("card.content.fields");
      }
    }
  }
  // These names must match the ones built above letter for letter. A field new to the schemas
  // needs both a check above and an entry here. block.seed_from.list has no entry: its kind is
  // checked where it occurs, but its use is not demanded.
  for (const char* field : {"label",
                            "label_plural",
                            "lead_italic",
                            "section.name",
                            "section.form",
                            "section.prompt",
                            "section.menu",
                            "section.insert",
                            "section.contents",
                            "section.pick.type",
                            "section.pick.into",
                            "section.pick.link",
                            "section.seed_from.source",
                            "section.seed_from.type",
                            "section.seed_from.list",
                            "section.seed_from.label",
                            "block.id",
                            "block.insert",
                            "block.widget",
                            "block.at",
                            "block.columns",
                            "block.contents",
                            "block.pick.type",
                            "block.pick.into",
                            "block.pick.link",
                            "block.seed_from.source",
                            "block.seed_from.type",
                            "block.seed_from.label",
                            "facet.key",
                            "facet.label",
                            "facet.units",
                            "facet.multi",
                            "facet.values",
                            "facet.at.heading",
                            "facet.at.level",
                            "facet.bands.value",
                            "facet.bands.label",
                            "rules.links",
                            "card.layout",
                            "card.default_print_backs",
                            "card.print_grid_class",
                            "card.content.match",
                            "card.content.fields"}) {
    EXPECT_TRUE(seen.contains(field)) << field << " is used nowhere in the ruleset";
  }
}

// The build step copies every file of the rulesets folder byte for byte, and nothing else.
TEST(EmbeddedRulesetFiles, HoldEveryFileOfTheFolderUnchanged) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  const std::string root = testing::BesideTestProgram(VQ_RULESETS_DIR);
  std::map<std::string, std::string> on_disk;
  // A stack of folders still to read, relative to the root, with "" for the root itself. The order
  // of the walk does not matter, since the files end up in a sorted map.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    auto entries = fs.ReadDir(filepath::Join(root, rel));
    ASSERT_OK(entries) << rel;
    for (const platform::DirEntry& e : *entries) {
      // Joined with "/" by hand, because the result is compared with embedded paths such as
      // "5e-srd/names.txt". Entries of the root take the bare name, or they would start with a
      // slash.
      std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.is_dir()) {
        pending.push_back(child);
        continue;
      }
      auto bytes = fs.ReadFile(filepath::Join(root, child));
      ASSERT_OK(bytes) << child;
      on_disk[child] = *bytes;
    }
  }
  std::map<std::string, std::string> embedded;
  for (const EmbeddedFile& f : EmbeddedRulesetFiles()) embedded[std::string(f.path)] = std::string(f.bytes);
  // Two known files must be there, or an empty folder and an empty table would compare as equal.
  EXPECT_TRUE(on_disk.contains("5e-srd/ruleset.yaml"));
  EXPECT_TRUE(on_disk.contains("5e-srd/names.txt"));
  // Lists the keys in map order, so the order of the embedded table plays no part in the
  // comparison.
  auto paths = [](const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : files) out.push_back(path);
    return out;
  };
  // Compares paths alone first, so a failure lists names and not file contents. It is fatal
  // because the subscript below would add an empty entry for a missing path.
  ASSERT_EQ(paths(embedded), paths(on_disk));
  for (const auto& [path, bytes] : on_disk) {
    // EXPECT_TRUE on a comparison keeps a mismatch from printing two whole files; the message
    // gives the two sizes instead.
    EXPECT_TRUE(embedded[path] == bytes)
        << path << ": " << embedded[path].size() << " bytes built in, " << bytes.size() << " on disk";
  }
}

TEST(ParseNamesList, SkipsCommentsAndBlanksAndTrims) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // The rows pin that file order is kept, that inner spaces survive trimming, and that the "\r" of
  // Windows line ends goes with it. Names are compared whole, so "Shield" and "Shield of Faith"
  // can both be listed.
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n\n", {}},
      {"Fireball\nWish", {"Fireball", "Wish"}},
      {"  Bag of Holding \r\n\tLich\r\n", {"Bag of Holding", "Lich"}},
      {"# Spells\nShield\n\n# Items\nShield of Faith\n", {"Shield", "Shield of Faith"}},
      {"Antipathy/Sympathy\nWill-o'-Wisp\n", {"Antipathy/Sympathy", "Will-o'-Wisp"}},
  };
  for (const Case& c : cases) {
    auto names = ParseNamesList(c.text);
    ASSERT_OK(names) << Quote(c.text);
    EXPECT_EQ(*names, c.want) << Quote(c.text);
  }
}

TEST(ParseNamesList, RefusesANameListedTwice) {
  auto names = ParseNamesList("Fireball\n# comment\nWish\n  Fireball\n");
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error().message(), "line 4: \"Fireball\" is already listed on line 1");
}

TEST(EtagMatches, ComparesEachListedTagWeakly) {
  // The quotes belong to the tag, which is why the bare abc123 below does not match.
  const std::string etag = "\"abc123\"";
  struct Case {
    std::string header;
    bool want;
  };
  // The header is a comma-separated list in which one match is enough. A W/ prefix and outer
  // spaces are ignored, and "*" matches whatever the tag is. Tags must be equal as a whole, so
  // "abc1234" fails, and empty elements match nothing.
  const Case cases[] = {
      {"\"abc123\"", true},
      {"W/\"abc123\"", true},
      {"\"old\", \"abc123\"", true},
      {"  \"abc123\"  ", true},
      {"*", true},
      {"", false},
      {"\"old\"", false},
      {"abc123", false},
      {"\"abc1234\"", false},
      {",,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EtagMatches(c.header, etag), c.want) << c.header;
}

TEST(RulesetStore, PublishesTextAndNamesWithHashEtags) {
  const std::string text = "ruleset: x\ncontext: test\n";
  const EmbeddedFile files[] = {{"x/names.txt", "# test\nFireball\nLich\n"}, {"x/ruleset.yaml", text}};
  auto store = RulesetStore::FromFiles(files);
  ASSERT_OK(store);
  EXPECT_EQ(store->Find("y"), nullptr);
  // Lookup is case-sensitive, and an unknown name gives a null pointer rather than an error.
  EXPECT_EQ(store->Find("X"), nullptr);
  const PublishedRuleset* r = store->Find("x");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text.body, text);
  // The tag is the SHA-256 of the body in hex, inside the double quotes that entity tags carry, so
  // it changes exactly when the body does.
  EXPECT_EQ(r->text.etag, "\"" + platform::Sha256Hex(text) + "\"");
  // The names go out as compact JSON in file order, without the comment line and with ".md" added
  // to each.
  EXPECT_EQ(r->names.body, R"({"ruleset":"x","names":["Fireball.md","Lich.md"]})");
  EXPECT_EQ(r->names.etag, "\"" + platform::Sha256Hex(r->names.body) + "\"");
  EXPECT_NE(r->text.etag, r->names.etag);
}

TEST(RulesetStore, RefusesIncompleteOrMisplacedFiles) {
  struct Case {
    std::vector<EmbeddedFile> files;
    std::string want;
  };
  // A ruleset is a folder that holds both files, so either one alone is refused, and a file at the
  // top level has no folder to name its ruleset. An error in the names keeps the parser's own
  // message behind a prefix that tells which ruleset it came from.
  const Case cases[] = {
      {{{"x/ruleset.yaml", "a: 1"}}, "ruleset \"x\" needs both ruleset.yaml and names.txt"},
      {{{"x/names.txt", "Wish"}}, "ruleset \"x\" needs both ruleset.yaml and names.txt"},
      {{{"ruleset.yaml", "a: 1"}}, "ruleset file \"ruleset.yaml\" is not inside a ruleset folder"},
      {{{"x/ruleset.yaml", "a: 1"}, {"x/names.txt", "Wish\nWish"}},
       "ruleset \"x\" names: line 2: \"Wish\" is already listed on line 1"},
  };
  for (const Case& c : cases) {
    auto store = RulesetStore::FromFiles(c.files);
    ASSERT_FALSE(store.ok()) << c.want;
    EXPECT_EQ(store.error().message(), c.want);
  }
}

TEST(RulesetStore, BuiltinNamesCoverSpellsMonstersAndMagicItems) {
  const PublishedRuleset* r = RulesetStore::Builtin().Find("5e-srd");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text.body, BuiltinFile("5e-srd/ruleset.yaml"));
  // Parsed from the published body, so the checks below see the names as a client receives them,
  // with ".md" added.
  auto payload = ParseJson(r->names.body);
  ASSERT_OK(payload);
  EXPECT_EQ((*payload)["ruleset"], "5e-srd");
  std::set<std::string> names;
  for (const auto& n : (*payload)["names"]) names.insert(n.get<std::string>());
  // A sample of three spells, three monsters and three magic items. Only their presence is
  // checked, so the list of names can grow without touching this test.
  for (const char* name : {"Fireball.md", "Cure Wounds.md", "Wish.md", "Tarrasque.md", "Adult Red Dragon.md",
                           "Goblin.md", "Bag of Holding.md", "Vorpal Sword.md", "Potion of Healing.md"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

}  // namespace
}  // namespace vq::server
