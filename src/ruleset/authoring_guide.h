// AuthoringGuide: how a document of one content type is written, for a human author or an AI
// agent: the frontmatter type to set, the italic line under the title, the suggested sections
// and the form each takes, the structured blocks, what is actually enforced, and fixed notes on
// writing for the game table. `vq schema describe` prints it as text or as JSON. Pure functions;
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "ruleset/content_schema.h"

namespace vq::ruleset {

struct AuthoringPart {
  std::string form;
  std::string prompt;
  std::string menu;

  bool operator==(const AuthoringPart&) const = default;
};

struct AuthoringSection {
  std::string name;
  int level = 2;
  std::vector<AuthoringPart> parts;
  std::string markdown_hint;  // "## Notes — free-form"

  bool operator==(const AuthoringSection&) const = default;
};

struct AuthoringBlock {
  std::string id;
  std::string at;    // "after: Portrait"; may be empty
  std::string hint;  // "columns: Name | Cost, then a table"; may be empty

  bool operator==(const AuthoringBlock&) const = default;
};

struct AuthoringGuide {
  std::string ruleset;
  std::string type;  // the type key asked for
  std::string dir_pattern;
  std::string type_hint;
  std::optional<AuthoringPart> lead_italic;
  std::vector<AuthoringSection> sections;
  std::vector<AuthoringBlock> blocks;
  std::vector<std::string> checks;         // exactly one
  std::vector<std::string> writing_notes;  // the six notes

  bool operator==(const AuthoringGuide&) const = default;
};

AuthoringGuide BuildAuthoringGuide(const ContentSchema& schema, std::string_view typeKey);

// The plain-text form, every line ending in a line feed.
std::string FormatAuthoringGuideText(const AuthoringGuide& guide);

// The JSON form: keys in field order, empty optional parts left out, `sections` always present.
Json ToJson(const AuthoringGuide& guide);

}  // namespace vq::ruleset
