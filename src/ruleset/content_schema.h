// ContentSchema: how one content type of a ruleset (NPCs, scenes, spells, items, abilities, the
// session print sheet) is written, as the service publishes it in the ruleset's YAML stream.
// This program acts only on the type tag, `dir_pattern`, `rules.links`, `card.layout` and the
// authoring parts; every other field is kept so that `vq schema dump` writes it back out.
// Field names are the YAML keys. Plain values, never changed after decoding; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::ruleset {

// A YAML value of a field that only the service and the web app give a meaning to (the card's
// `match` and `fields`): kept as decoded, with enough of its kind to write it out again.
struct YamlValue {
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kSequence, kMapping };
  Kind kind = Kind::kNull;
  std::string text;                         // scalars: the text as written
  std::vector<YamlValue> items;             // kSequence
  std::map<std::string, YamlValue> fields;  // kMapping, keys in byte order

  bool operator==(const YamlValue&) const = default;
};

// One way of filling a section: its shape, a question for the author, a menu of ready entries.
struct Part {
  std::string form;
  std::string prompt;
  std::string menu;

  bool empty() const { return form.empty() && prompt.empty() && menu.empty(); }
  bool operator==(const Part&) const = default;
};

struct Pick {
  std::string type;
  std::string into;
  bool link = false;

  bool operator==(const Pick&) const = default;
};

struct SeedFrom {
  std::string source;
  std::string type;
  std::string list;
  std::string label;

  bool operator==(const SeedFrom&) const = default;
};

struct Section {
  std::string name;
  std::string form;
  std::string prompt;
  std::string menu;
  std::vector<Part> contents;
  std::string insert;
  std::optional<Pick> pick;
  std::vector<SeedFrom> seed_from;

  // `contents` when not empty, else the one part made of the section's own form, prompt, menu.
  std::vector<Part> Parts() const;
  bool operator==(const Section&) const = default;
};

struct Block {
  std::string id;
  std::map<std::string, std::string> at;  // where the block goes, keys in byte order
  std::string insert;
  std::string widget;
  std::vector<std::string> columns;
  std::optional<Pick> pick;
  std::vector<SeedFrom> seed_from;
  std::vector<Part> contents;

  bool operator==(const Block&) const = default;
};

struct FacetAt {
  std::string heading;
  int64_t level = 0;

  bool operator==(const FacetAt&) const = default;
};

struct FacetBand {
  std::string value;
  std::string label;

  bool operator==(const FacetBand&) const = default;
};

struct Facet {
  std::string key;
  std::string label;
  std::optional<FacetAt> at;
  std::vector<std::string> values;
  bool multi = false;
  std::string units;
  std::vector<FacetBand> bands;

  bool operator==(const Facet&) const = default;
};

struct RuleSet {
  std::string links;

  // Whether the link check runs for documents of the type: exactly when `links` is "checked".
  bool LinksChecked() const { return links == "checked"; }
  bool empty() const { return links.empty(); }
  bool operator==(const RuleSet&) const = default;
};

struct CardContent {
  YamlValue match;
  std::map<std::string, YamlValue> fields;

  bool operator==(const CardContent&) const = default;
};

struct CardBlock {
  std::string layout;
  bool default_print_backs = false;
  std::string print_grid_class;
  std::optional<CardContent> content;

  bool operator==(const CardBlock&) const = default;
};

struct ContentSchema {
  std::string ruleset;
  std::string dir_pattern;  // the schema's key in its ruleset; "print" for the print sheet
  std::string label;
  std::string label_plural;
  std::string context;  // set only on the ruleset's description, which is no content schema
  std::optional<Part> lead_italic;
  std::vector<Section> sections;
  std::vector<Block> blocks;
  std::vector<Facet> facets;
  RuleSet rules;
  std::optional<CardBlock> card;

  bool operator==(const ContentSchema&) const = default;
};

// The `dir_pattern` of the session print-sheet schema.
inline constexpr std::string_view kPrintDirPattern = "print";

// `label` when not empty, else `dir_pattern` with its first character upper-cased.
std::string DisplayLabel(const ContentSchema& schema);

// The type tag a label stands for: trimmed, lower-cased, runs of white space made one "-", and a
// final "s" dropped when more than one character is left ("NPCs" and "NPC" give "npc",
// "Battle Map" gives "battle-map").
std::string schemaTag(std::string_view label);

// schemaTag of the schema's DisplayLabel: the `type:` a document of this kind names.
std::string TypeTag(const ContentSchema& schema);

}  // namespace vq::ruleset
