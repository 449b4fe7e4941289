/*
 * Turns a ContentSchema into YAML text in two stages. Converters such as SectionNode and FacetNode
 * first copy the schema into a tree of Nodes through MapBuilder, which decides what is left out as
 * empty; Emit then walks that tree and appends to one output string. Entries are written in the
 * order they were added, so the order of the builder calls is the order of the keys in the output.
 * Scalar picks the quoting for keys and values, while Emit and EmitAfterIndicator call each other
 * to lay out nested blocks and pass the indentation down.
 */
#include "ruleset/schema_yaml.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/unicode.h"
#include "ruleset/yaml_scalar.h"

namespace vq::ruleset {

namespace {

// The step from a mapping key to the block below it. A collection inside a "- " item moves in by 2
// instead, the width of the dash and the space.
constexpr int kIndent = 4;

// A value on its way out: a scalar (a string, or the text of a number, boolean or null), a
// sequence, or a mapping whose entries keep the order they were added in.
struct Entry;
struct Node {
  enum class Kind { kString, kRaw, kSequence, kMapping };
  Kind kind = Kind::kString;
  // Holds the content of kString and kRaw nodes; `items` belongs to kSequence and `entries` to
  // kMapping, and the members a kind does not use stay empty.
  std::string text;
  std::vector<Node> items;
  std::vector<Entry> entries;

  // Defined only after Entry, because entries.empty() needs the complete type and Entry in turn
  // contains a Node.
  bool empty_collection() const;
};

struct Entry {
  std::string key;
  Node value;
};

bool Node::empty_collection() const {
  return (kind == Kind::kSequence && items.empty()) || (kind == Kind::kMapping && entries.empty());
}

Node String(std::string text) { return Node{Node::Kind::kString, std::move(text), {}, {}}; }
Node Raw(std::string text) { return Node{Node::Kind::kRaw, std::move(text), {}, {}}; }
Node Sequence() { return Node{Node::Kind::kSequence, {}, {}, {}}; }
Node Mapping() { return Node{Node::Kind::kMapping, {}, {}, {}}; }

// ---- Scalars ----

bool AllPrintable(std::string_view s) {
  if (!ValidUTF8(s)) return false;
  while (!s.empty()) {
    DecodedRune r = DecodeRune(s);
    // Line breaks pass because Scalar lays out strings that span lines separately.
    if (r.rune != '\n' && !IsPrint(r.rune)) return false;
    s.remove_prefix(r.width);
  }
  return true;
}

// Whether a one-line string reads back as itself when written without quotes.
bool PlainSafe(std::string_view s) {
  // Reading a plain scalar strips the spaces at its ends, and an empty one reads as null.
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  // Both tests are needed: ResolvePlainScalar calls "yes" a string, but YAML 1.1 readers take it
  // for a boolean.
  if (ResolvePlainScalar(s) != YamlValue::Kind::kString || IsOldYamlBool(s)) return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  // These matter only as the first character: "[x]" must be quoted while "it's [x]" may stand
  // plain. Commas and brackets further in do no harm because the only flow collections written
  // here are the empty "[]" and "{}".
  constexpr std::string_view kIndicators = ",[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  // "-", "?" and ":" start a plain scalar only when a non-blank follows them.
  if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || s[1] == ' '))
    return false;
  // A final colon would turn the text into a key without a value; the next test catches a key or a
  // comment starting further in.
  if (s.back() == ':') return false;
  return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

// Keeps any string on one line by escaping its line breaks, which is why Scalar and Emit fall back
// on it when the other styles will not do.
std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    DecodedRune r = DecodeRune(s);
    s.remove_prefix(r.width);
    // Each `continue` goes on to the next rune of the while loop, so the escapes handled here skip
    // the numeric ones below.
    switch (r.rune) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (r.rune < 0x20 || r.rune == 0x7F) {
      // Two hex digits are enough below 0x80: a bell, rune 7, becomes \x07. Larger unprintable
      // runes take four digits, or eight above 0xFFFF.
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(r.rune));
    } else if (!IsPrint(r.rune) || r.rune == kRuneError) {
      out += r.rune <= 0xFFFF ? fmt::format("\\u{:04X}", static_cast<unsigned>(r.rune))
                              : fmt::format("\\U{:08X}", static_cast<unsigned>(r.rune));
    } else {
      AppendRune(out, r.rune);
    }
  }
  return out + "\"";
}

// Single quotes know no escape but the doubled apostrophe, so 'a with its leading apostrophe
// becomes '''a'. The caller must already have ruled out line breaks and unprintable characters.
std::string SingleQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A string spanning lines as a literal block: "|" (one final line break), "|-" (none) or "|+"
// (more), then its lines at `indent`.
std::string Literal(std::string_view s, int indent) {
  size_t breaks = 0;
  while (breaks < s.size() && s[s.size() - 1 - breaks] == '\n') ++breaks;
  std::string out = breaks == 0 ? "|-" : breaks == 1 ? "|" : "|+";
  // One break is dropped because the loop ends each line with its own. With "one\n\n", breaks is
  // 2, the header is "|+" and "one\n" remains, giving the lines "one" and ""; the break the caller
  // adds restores the second one.
  if (breaks > 0) s.remove_suffix(1);
  out += '\n';
  const std::string pad(indent, ' ');
  while (true) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    // Empty lines get no padding, which avoids trailing spaces and does not change what the block
    // reads as.
    if (!line.empty()) out += pad;
    out.append(line);
    out += '\n';
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  out.pop_back();  // the caller ends the line
  return out;
}

// The scalar as it stands after "key: " or "- "; `indent` is where a literal block's lines go.
std::string Scalar(const Node& n, int indent) {
  // Raw text skips all quoting, so it must already be valid YAML for a number, boolean or null.
  if (n.kind == Node::Kind::kRaw) return n.text.empty() ? "null" : n.text;
  const std::string& s = n.text;
  if (!AllPrintable(s) || s.find('\t') != std::string::npos || s.find('\r') != std::string::npos) {
    return DoubleQuoted(s);
  }
  if (s.find('\n') != std::string::npos) {
    bool blank_start = s.front() == ' ';
    // The string "\n" would become a "|" block without content, which reads back as the empty
    // string.
    bool only_breaks = s.find_first_not_of('\n') == std::string::npos;
    return blank_start || only_breaks ? DoubleQuoted(s) : Literal(s, indent);
  }
  if (PlainSafe(s)) return s;
  // Double quotes mark text that would otherwise change its type, such as "0"; single quotes mark
  // text that YAML syntax would misread, such as '---'.
  if (s.empty() || ResolvePlainScalar(s) != YamlValue::Kind::kString || IsOldYamlBool(s))
    return DoubleQuoted(s);
  return SingleQuoted(s);
}

// ---- Block layout ----

// Whether the first line of a block is already begun (after "- ") and gets no indentation.
enum class FirstLine { kIndented, kBegun };

void Emit(const Node& n, int indent, std::string& out, FirstLine first);

// What follows "key:" or "-" on the same line, with a line break when a block comes below.
void EmitAfterIndicator(const Node& n, int indent, std::string& out, bool in_sequence) {
  if (n.kind == Node::Kind::kString || n.kind == Node::Kind::kRaw) {
    out += ' ' + Scalar(n, indent + kIndent) + '\n';
  } else if (n.empty_collection()) {
    // Has to come before the recursion: Emit writes nothing for an empty collection, and a bare
    // "key:" would read back as null.
    out += n.kind == Node::Kind::kSequence ? " []\n" : " {}\n";
  } else if (in_sequence) {
    // Compact form: the first entry or item of the collection stands on the "- " line.
    out += ' ';
    // The later entries must line up with the first one, which stands just after "- ". An item
    // whose dash is at column 4 has its first key at column 6, so Emit indents the rest by 6.
    Emit(n, indent + 2, out, FirstLine::kBegun);
  } else {
    out += '\n';
    Emit(n, indent + kIndent, out, FirstLine::kIndented);
  }
}

// Expects a sequence or a mapping; scalars are written by EmitAfterIndicator. `first` affects only
// the first line, since the pad lambda resets it after one use.
void Emit(const Node& n, int indent, std::string& out, FirstLine first) {
  auto pad = [&] {
    if (first == FirstLine::kIndented) out.append(indent, ' ');
    first = FirstLine::kIndented;
  };
  if (n.kind == Node::Kind::kSequence) {
    for (const Node& item : n.items) {
      pad();
      out += '-';
      EmitAfterIndicator(item, indent, out, true);
    }
  } else {
    for (const auto& [key, value] : n.entries) {
      // A key stays on its line: one spanning lines is quoted rather than a block.
      std::string k = Scalar(String(key), indent);
      // A leading bar can only be a literal block here, because PlainSafe refuses a key that
      // itself starts with "|" and such a key arrives in quotes.
      if (k.starts_with('|')) k = DoubleQuoted(key);
      pad();
      out += k + ':';
      EmitAfterIndicator(value, indent, out, false);
    }
  }
}

// ---- Records ----

enum class Omit { kNever, kWhenEmpty };

// Collects the entries of one mapping in call order. By default an empty string, a false boolean
// or an empty collection is dropped; Omit::kNever keeps it, and Int and Add write unconditionally.
// Duplicate keys are not checked for.
class MapBuilder {
 public:
  MapBuilder& Str(std::string key, const std::string& value, Omit omit = Omit::kWhenEmpty) {
    if (omit == Omit::kNever || !value.empty()) Add(std::move(key), String(value));
    return *this;
  }
  MapBuilder& Bool(std::string key, bool value, Omit omit = Omit::kWhenEmpty) {
    if (omit == Omit::kNever || value) Add(std::move(key), Raw(value ? "true" : "false"));
    return *this;
  }
  MapBuilder& Int(std::string key, int64_t value) { return Add(std::move(key), Raw(std::to_string(value))); }
  // A list, or a mapping, left out when empty.
  MapBuilder& Collection(std::string key, ruleset::Node value, Omit omit = Omit::kWhenEmpty) {
    if (omit == Omit::kNever || !value.empty_collection()) Add(std::move(key), std::move(value));
    return *this;
  }
  MapBuilder& Add(std::string key, ruleset::Node value) {
    node_.entries.push_back(Entry{std::move(key), std::move(value)});
    return *this;
  }
  // Moves the mapping out, so it has to be the last call on a builder.
  ruleset::Node Build() { return std::move(node_); }

 private:
  ruleset::Node node_ = Mapping();
};

template <class T, class F>
Node List(const std::vector<T>& items, F convert) {
  Node seq = Sequence();
  for (const T& item : items) seq.items.push_back(convert(item));
  return seq;
}

Node Strings(const std::vector<std::string>& items) { return List(items, String); }

Node Value(const YamlValue& v) {
  using Kind = YamlValue::Kind;
  switch (v.kind) {
    case Kind::kNull:
      return Raw("null");
    case Kind::kBool:
    case Kind::kInt:
    case Kind::kFloat:
      // Uses the text the value was read with, so a number is not reformatted.
      return Raw(v.text);
    case Kind::kString:
      return String(v.text);
    case Kind::kSequence:
      return List(v.items, Value);
    case Kind::kMapping:
      break;
  }
  Node map = Mapping();
  for (const auto& [key, value] : v.fields) map.entries.push_back(Entry{key, Value(value)});
  return map;
}

Node PartNode(const Part& p) {
  return MapBuilder().Str("form", p.form).Str("prompt", p.prompt).Str("menu", p.menu).Build();
}

Node PickNode(const Pick& p) {
  return MapBuilder().Str("type", p.type, Omit::kNever).Str("into", p.into).Bool("link", p.link).Build();
}

Node SeedFromNode(const SeedFrom& s) {
  return MapBuilder()
      .Str("source", s.source, Omit::kNever)
      .Str("type", s.type)
      .Str("list", s.list)
      .Str("label", s.label)
      .Build();
}

// Adds to the caller's builder and returns that same builder, so the caller can go on chaining, as
// BlockNode does with `contents`.
MapBuilder& PickAndSeeds(MapBuilder& b, const std::optional<Pick>& pick, const std::vector<SeedFrom>& seeds) {
  if (pick) b.Add("pick", PickNode(*pick));
  return b.Collection("seed_from", List(seeds, SeedFromNode));
}

Node SectionNode(const Section& s) {
  MapBuilder b;
  b.Str("name", s.name, Omit::kNever)
      .Str("form", s.form)
      .Str("prompt", s.prompt)
      .Str("menu", s.menu)
      .Collection("contents", List(s.contents, PartNode))
      .Str("insert", s.insert);
  return PickAndSeeds(b, s.pick, s.seed_from).Build();
}

Node BlockNode(const Block& bl) {
  Node at = Mapping();
  for (const auto& [key, value] : bl.at) at.entries.push_back(Entry{key, String(value)});
  MapBuilder b;
  b.Str("id", bl.id, Omit::kNever)
      .Collection("at", std::move(at))
      .Str("insert", bl.insert)
      .Str("widget", bl.widget)
      .Collection("columns", Strings(bl.columns));
  // Blocks write `contents` after `pick` and `seed_from`, whereas sections write it before them.
  return PickAndSeeds(b, bl.pick, bl.seed_from).Collection("contents", List(bl.contents, PartNode)).Build();
}

Node FacetNode(const Facet& f) {
  MapBuilder b;
  b.Str("key", f.key, Omit::kNever).Str("label", f.label, Omit::kNever);
  if (f.at)
    b.Add("at", MapBuilder().Str("heading", f.at->heading, Omit::kNever).Int("level", f.at->level).Build());
  return b.Collection("values", Strings(f.values))
      .Bool("multi", f.multi)
      .Str("units", f.units)
      .Collection("bands", List(f.bands,
                                [](const FacetBand& band) {
                                  return MapBuilder()
                                      .Str("value", band.value, Omit::kNever)
                                      .Str("label", band.label, Omit::kNever)
                                      .Build();
                                }))
      .Build();
}

Node CardNode(const CardBlock& c) {
  MapBuilder b;
  b.Str("layout", c.layout, Omit::kNever)
      .Bool("default_print_backs", c.default_print_backs, Omit::kNever)
      .Str("print_grid_class", c.print_grid_class, Omit::kNever);
  // Absent content is written as an explicit null, while content with no fields still gets
  // "fields: {}" below.
  if (!c.content) return b.Add("content", Raw("null")).Build();
  Node fields = Mapping();
  for (const auto& [key, value] : c.content->fields) fields.entries.push_back(Entry{key, Value(value)});
  return b
      .Add("content", MapBuilder()
                          .Add("match", Value(c.content->match))
                          .Collection("fields", std::move(fields), Omit::kNever)
                          .Build())
      .Build();
}

}  // namespace

std::string EncodeSchemaYaml(const ContentSchema& schema) {
  MapBuilder b;
  b.Str("ruleset", schema.ruleset, Omit::kNever)
      .Str("dir_pattern", schema.dir_pattern, Omit::kNever)
      .Str("label", schema.label)
      .Str("label_plural", schema.label_plural)
      .Str("context", schema.context);
  // Add rather than Collection, so that a part that is present but empty is written as "{}" and
  // not lost.
  if (schema.lead_italic) b.Add("lead_italic", PartNode(*schema.lead_italic));
  b.Collection("sections", List(schema.sections, SectionNode))
      .Collection("blocks", List(schema.blocks, BlockNode))
      .Collection("facets", List(schema.facets, FacetNode));
  if (!schema.rules.empty()) b.Add("rules", MapBuilder().Str("links", schema.rules.links).Build());
  if (schema.card) b.Add("card", CardNode(*schema.card));
  std::string out;
  // The root mapping is never empty, since `ruleset` and `dir_pattern` are added whatever they
  // hold.
  Emit(b.Build(), 0, out, FirstLine::kIndented);
  return out;
}

}  // namespace vq::ruleset
