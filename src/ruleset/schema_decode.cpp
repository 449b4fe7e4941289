/*
 * Turns a ruleset's YAML text into ContentSchema records. The text goes through stages in a fixed
 * order, each guarding the next: size limits, a UTF-8 check, a parser pass that only counts
 * documents, the real load into nodes, and last the DecodeYaml overloads, which fill the structs.
 * The overloads reach one another through the decoder, chosen by the type of the field, from
 * ContentSchema down to Part or FacetBand. The first failure ends the work and drops the records
 * built so far.
 */
#include "ruleset/schema_decode.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <sstream>

#include "base/unicode.h"
#include "ruleset/yaml_decoder.h"

namespace vq::ruleset {

// Binds YAML keys to fields, as the overloads below do. A key that the document leaves out keeps
// the field's default, and a key not bound is passed over, so a new field is read only once it has
// a line here.
void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Part& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("form", v.form);
    f("prompt", v.prompt);
    f("menu", v.menu);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Pick& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("type", v.type);
    f("into", v.into);
    f("link", v.link);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, SeedFrom& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("source", v.source);
    f("type", v.type);
    f("list", v.list);
    f("label", v.label);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Section& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("name", v.name);
    f("form", v.form);
    f("prompt", v.prompt);
    f("menu", v.menu);
    f("contents", v.contents);
    f("insert", v.insert);
    f("pick", v.pick);
    f("seed_from", v.seed_from);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Block& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("id", v.id);
    f("at", v.at);
    f("insert", v.insert);
    f("widget", v.widget);
    f("columns", v.columns);
    f("pick", v.pick);
    f("seed_from", v.seed_from);
    f("contents", v.contents);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, FacetAt& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("heading", v.heading);
    f("level", v.level);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, FacetBand& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("value", v.value);
    f("label", v.label);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Facet& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("key", v.key);
    f("label", v.label);
    f("at", v.at);
    f("values", v.values);
    f("multi", v.multi);
    f("units", v.units);
    f("bands", v.bands);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, RuleSet& v) {
  d.Record(n, v, [&](YamlFields& f) { f("links", v.links); });
}

// Both fields keep free-form YAML as YamlValue trees, so the decoder's own depth limit bounds
// their nesting, not the shape of the structs.
void DecodeYaml(YamlDecoder& d, const YAML::Node& n, CardContent& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("match", v.match);
    f("fields", v.fields);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, CardBlock& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("layout", v.layout);
    f("default_print_backs", v.default_print_backs);
    f("print_grid_class", v.print_grid_class);
    f("content", v.content);
  });
}

void DecodeYaml(YamlDecoder& d, const YAML::Node& n, ContentSchema& v) {
  d.Record(n, v, [&](YamlFields& f) {
    f("ruleset", v.ruleset);
    f("dir_pattern", v.dir_pattern);
    f("label", v.label);
    f("label_plural", v.label_plural);
    f("context", v.context);
    f("lead_italic", v.lead_italic);
    f("sections", v.sections);
    f("blocks", v.blocks);
    f("facets", v.facets);
    f("rules", v.rules);
    f("card", v.card);
  });
}

namespace {

// Counts the documents of a stream and nothing else.
class DocumentCounter : public YAML::EventHandler {
 public:
  size_t documents = 0;
  // Start of the latest document, zero-based as yaml-cpp counts, hence the + 1 where it is
  // reported.
  YAML::Mark last;
  void OnDocumentStart(const YAML::Mark& mark) override {
    ++documents;
    last = mark;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
  }
  void OnMapEnd() override {}
};

// The parser can get stuck on stray flow indicators, making empty documents forever without
// reading on; loading the stream would then fill the memory. A first pass that keeps nothing
// stops once it has seen more documents than the text can hold: each but the first needs a line
// of its own.
Error CheckDocumentCount(const std::string& text) {
  // Starts at one because a text without a line break is still one line.
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentCounter counter;
  // Malformed text makes this call throw, so the function has to run inside its caller's try
  // block.
  while (parser.HandleNextDocument(counter)) {
    // With three line breaks `lines` is 4, so the sixth document ends the pass.
    if (counter.documents > lines + 1) {
      return Errorf("line {}, column {}: the parser reads no further", counter.last.line + 1,
                    counter.last.column + 1);
    }
  }
  return Error();
}

}  // namespace

Error CheckRulesetSize(std::string_view text) {
  // Length is tested first, so the loop below scans at most kMaxRulesetBytes. A text of exactly
  // that length passes.
  if (text.size() > kMaxRulesetBytes) {
    return Errorf("the text is {} bytes long, more than the {} a ruleset may have", text.size(),
                  kMaxRulesetBytes);
  }
  size_t marks = 0;
  // Marks count wherever they stand, in words and comments too: "---" and its line break add four,
  // "battle-maps" adds one. Closing brackets do not count.
  for (char c : text) marks += c == '\n' || c == ',' || c == '[' || c == '{' || c == '-';
  if (marks > kMaxRulesetMarks) {
    return Errorf("the text has {} line breaks and separators, more than the {} a ruleset may have", marks,
                  kMaxRulesetMarks);
  }
  return Error();
}

Result<LoadedSchemas> DecodeRuleset(std::string_view text) {
  VQ_TRY(CheckRulesetSize(text));
  if (!ValidUTF8(text)) {
    // YAML is Unicode text; bytes that are none cannot be read, or written back, as strings.
    size_t line = 1;
    // Steps rune by rune to the first bad byte, counting the line breaks passed, to find the line
    // to report.
    for (std::string_view rest = text; !rest.empty();) {
      DecodedRune r = DecodeRune(rest);
      // A correctly encoded U+FFFD decodes to the same value as a bad byte, so its three bytes are
      // compared to step over it.
      if (r.rune == kRuneError && !rest.starts_with("\xEF\xBF\xBD")) break;
      line += rest.front() == '\n';
      rest.remove_prefix(r.width);
    }
    return Errorf("line {}: the text is not valid UTF-8", line);
  }
  std::vector<YAML::Node> documents;
  // DeepRecursion derives from YAML::Exception, so its handler has to come first or it would never
  // be reached.
  try {
    const std::string stream(text);
    VQ_TRY(CheckDocumentCount(stream));
    documents = YAML::LoadAll(stream);
  } catch (const YAML::DeepRecursion& e) {
    // The parser stops runaway nesting on its own, but names it only "bad file".
    return Errorf("line {}, column {}: nested too deeply", e.mark.line + 1, e.mark.column + 1);
  } catch (const YAML::Exception& e) {
    // what() repeats the position after the library's name; msg is the bare message.
    return Errorf("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
  }
  LoadedSchemas loaded;
  // One decoder serves the whole loop, so its limit is not handed out afresh to each document.
  YamlDecoder d(kMaxDecodedBytes);
  try {
    for (const YAML::Node& document : documents) {
      ContentSchema schema;
      // Decoding comes before the skip test, so a wrong shape fails the load even in a document
      // that would be skipped.
      d.Value(document, schema);
      if (!d.ok()) return d.error();
      // A document with `ruleset` alone gets through and is filed under the empty `dir_pattern`.
      if ((schema.dir_pattern.empty() && schema.ruleset.empty()) || !schema.context.empty()) continue;
      auto ptr = std::make_shared<const ContentSchema>(std::move(schema));
      if (ptr->dir_pattern == kPrintDirPattern) {
        loaded.print = std::move(ptr);
      } else {
        // std::move is only a cast here: the key is read through ptr before the assignment empties
        // it.
        loaded.schemas[ptr->dir_pattern] = std::move(ptr);
      }
    }
  } catch (const YAML::Exception& e) {
    return Errorf("line {}: {}", e.mark.line + 1, e.msg);
  }
  return loaded;
}

}  // namespace vq::ruleset
