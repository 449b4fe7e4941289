// RulesetTest: a small ruleset installed in the schema registry for one test, and the registry
// (and the sourcebook names) emptied again after it, for the tests of the validation rules that
// read them. Header-only; test-thread only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "ruleset/schema_decode.h"
#include "ruleset/schema_registry.h"
#include "testsupport/test_util.h"
#include "validate/diagnostic.h"
#include "validate/link_check.h"

namespace vq::validate {

// NPCs and scenes have their links checked, spells and items do not; three schemas have card
// layouts (one unknown, one missing, one built in).
inline constexpr char kTestRuleset[] = R"(ruleset: test
context: The test ruleset.
---
ruleset: test
dir_pattern: npcs
label: NPC
rules:
  links: checked
---
ruleset: test
dir_pattern: scenes
label_plural: Scenes
rules:
  links: checked
card:
  layout: scene-cards
---
ruleset: test
dir_pattern: spells
label: Spell
card:
  layout: spell-layout
---
ruleset: test
dir_pattern: items
label: Item
rules:
  links: unchecked
---
ruleset: test
dir_pattern: print
label: Print
rules:
  links: checked
card:
  layout: ""
)";

class RulesetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ruleset::DecodeRuleset(kTestRuleset);
    ASSERT_OK(loaded);
    ruleset::InstallSchemas(std::move(*loaded));
  }
  void TearDown() override {
    ruleset::InstallSchemas({});
    SetSourcebookNames({});
  }

  // The text forms of findings, with "/" in the file names for the expectations.
  static std::vector<std::string> Texts(const std::vector<Diagnostic>& diags) {
    std::vector<std::string> out;
    for (Diagnostic d : diags) {
      d.File = filepath::ToSlash(d.File);
      out.push_back(d.String());
    }
    return out;
  }

  testing::TempDir project_;
};

}  // namespace vq::validate
