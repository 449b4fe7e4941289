/*
 * Checks the registry against a small ruleset written to a temporary cache directory. The registry
 * and the cache settings are process-wide, so the fixture empties the one and redirects the other
 * around each test. The tests cover lookup by tag and by `dir_pattern`, the separate place of the
 * print schema, built-in tags, failed loads that must change nothing, and lookups racing with
 * reloads.
 */
#include "ruleset/schema_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/text.h"
#include "ruleset/ruleset_cache.h"
#include "testsupport/test_util.h"

namespace vq::ruleset {
namespace {

// Five schemas after a description that is skipped. "scene" has no label and must still get a tag;
// the label "s" must not lose its only letter as if it were a plural ending.
constexpr std::string_view kRuleset = R"(ruleset: demo
context: The description of the ruleset.
---
ruleset: demo
dir_pattern: spells
label: Spell
rules:
  links: checked
---
ruleset: demo
dir_pattern: scene
---
ruleset: demo
dir_pattern: battle-maps
label: Battle Map
---
ruleset: demo
dir_pattern: letters
label: s
---
ruleset: demo
dir_pattern: print
label: Print
card:
  layout: print-layout
)";

class SchemaRegistryTest : public ::testing::Test {
 protected:
  // The current settings are saved before they are replaced, and the registry is emptied so that
  // schemas from an earlier test cannot answer lookups.
  void SetUp() override {
    saved_ = GetCacheSettings();
    SetCacheSettings(CacheSettings{.dir = tmp_.path()});
    tmp_.Write("demo.yaml", kRuleset);
    InstallSchemas({});
  }
  // Runs before the members are destroyed, so the cache settings stop pointing at the temporary
  // directory while it still exists.
  void TearDown() override {
    InstallSchemas({});
    SetCacheSettings(saved_);
  }

  testing::TempDir tmp_;
  CacheSettings saved_;
};

TEST_F(SchemaRegistryTest, FindsSchemasByTheirCanonicalTagOnly) {
  ASSERT_OK(InitSchemas("demo", "/some/project"));
  struct Case {
    std::string tag;
    std::string dir_pattern;  // empty: no schema
  };
  // "battle-map" is found but "Battle Map" is not, because a lookup trims and lower-cases without
  // turning spaces into hyphens. "document" is a valid tag yet has no schema.
  const Case cases[] = {
      {"spell", "spells"},
      {"Spell", "spells"},
      {" SPELL ", "spells"},
      {"spells", ""},
      {"scene", "scene"},
      {"battle-map", "battle-maps"},
      {"Battle Map", ""},
      {"battle-maps", ""},
      {"s", "letters"},
      {"print", "print"},
      {"", ""},
      {"  ", ""},
      {"document", ""},
  };
  for (const Case& c : cases) {
    SchemaPtr schema = SchemaForType(c.tag);
    EXPECT_EQ(schema ? schema->dir_pattern : "", c.dir_pattern) << Quote(c.tag);
  }
  EXPECT_TRUE(SchemaForType("spell")->rules.LinksChecked());
}

TEST_F(SchemaRegistryTest, ThePrintSchemaIsIndexedButKeptApart) {
  ASSERT_OK(InitSchemas("demo", ""));
  SchemaMap schemas = GetSchemas();
  // Five schemas less the print one.
  EXPECT_EQ(schemas.size(), 4u);
  EXPECT_FALSE(schemas.contains("print"));
  ASSERT_TRUE(GetPrintSchema());
  EXPECT_EQ(GetPrintSchema()->card->layout, "print-layout");
  // "print" is listed because the tag index covers the print schema too, and "document" comes from
  // the built-in tags.
  EXPECT_EQ(KnownTypeTags(),
            (std::vector<std::string>{"battle-map", "document", "print", "s", "scene", "spell"}));

  auto names = EmbeddedSchemaNames("demo");
  ASSERT_OK(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"battle-maps", "letters", "print", "scene", "spells"}));
}

TEST_F(SchemaRegistryTest, BuiltinTypesNeedNoSchema) {
  // No ruleset is loaded here, so the built-in tag is all there is.
  EXPECT_EQ(KnownTypeTags(), (std::vector<std::string>{"document"}));
  for (const auto& [tag, builtin] : std::vector<std::pair<std::string, bool>>{
           {"document", true}, {" Document ", true}, {"documents", false}, {"npc", false}, {"", false}}) {
    EXPECT_EQ(IsBuiltinType(tag), builtin) << Quote(tag);
  }
}

TEST_F(SchemaRegistryTest, TheFirstSchemaToClaimATagKeepsIt) {
  // Both labels reduce to the tag "npc". The map is walked in key order, so "a-npcs" claims it
  // first; "b-npcs" loses the tag but stays among the schemas.
  auto loaded = DecodeRuleset("dir_pattern: a-npcs\nlabel: NPC\n---\ndir_pattern: b-npcs\nlabel: NPCs\n");
  ASSERT_OK(loaded);
  InstallSchemas(std::move(*loaded));
  EXPECT_EQ(SchemaForType("npc")->dir_pattern, "a-npcs");
  EXPECT_EQ(GetSchemas().size(), 2u);
}

TEST_F(SchemaRegistryTest, AFailedLoadLeavesTheRegistryAsItWas) {
  ASSERT_OK(InitSchemas("demo", ""));
  struct Case {
    std::string id;
    std::string error;
  };
  // Parses as YAML but has the wrong shape, so the failure comes from decoding and not from
  // reading.
  tmp_.Write("broken.yaml", "dir_pattern: x\nsections: nope\n");
  const Case cases[] = {
      {"never", "ruleset \"never\" not available: ruleset not cached"},
      {"broken", "decoding ruleset \"broken\": line 2: sections: expected a sequence, got a scalar"},
  };
  for (const Case& c : cases) {
    Error err = InitSchemas(c.id, "");
    EXPECT_EQ(err.message(), c.error);
    // Checked after each failure: the schema from the first, good load must still be found.
    EXPECT_TRUE(SchemaForType("spell")) << c.id;
  }
  // The cause has to be recognizable through the wrapped message.
  EXPECT_TRUE(InitSchemas("never", "").Is(ErrNoCache()));
}

TEST_F(SchemaRegistryTest, LooksUpSchemasByExactDirPattern) {
  auto spells = LoadSchemaByTypeName("demo", "", "spells");
  ASSERT_OK(spells);
  EXPECT_EQ(spells->label, "Spell");
  ASSERT_OK(LoadSchemaByTypeName("demo", "", "print"));
  // The wrong case, the type tag in place of the `dir_pattern`, and an empty name: each must miss,
  // since the match is exact.
  for (std::string_view name : {"Spells", "spell", ""}) {
    auto missing = LoadSchemaByTypeName("demo", "", name);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              fmt::format("schema type {} not found in ruleset \"demo\"", Quote(name)));
  }
}

// Lookups run on several threads while validation is under way, and may meet a reload.
TEST_F(SchemaRegistryTest, LookupsAndReloadsMayRunAtOnce) {
  // Loaded before the threads start, so a reader must find "spell" at every moment, whichever of
  // the 50 reloads is under way.
  ASSERT_OK(InitSchemas("demo", ""));
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        // The pointer keeps its record alive, so the label can be read even if a reload replaces
        // the registry in between.
        SchemaPtr schema = SchemaForType("spell");
        ASSERT_TRUE(schema);
        EXPECT_EQ(schema->label, "Spell");
        EXPECT_FALSE(KnownTypeTags().empty());
      }
    });
  }
  for (int i = 0; i < 50; ++i) ASSERT_OK(InitSchemas("demo", ""));
  // Joined before TearDown empties the registry, which would make a running reader's lookup fail.
  for (std::thread& t : readers) t.join();
}

}  // namespace
}  // namespace vq::ruleset
