/*
 * Turns the schema of a content type into advice for whoever writes a file of that type, and
 * renders the advice as plain text or JSON. BuildAuthoringGuide reads the schema once and puts
 * each derived phrase into an AuthoringGuide; FormatAuthoringGuideText and ToJson work from that
 * guide alone. The two outputs differ in detail: JSON carries each part's form, prompt and menu,
 * while the text shows the prompts and the ready-made hints. Nothing is kept between calls.
 */
#include "ruleset/authoring_guide.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

namespace vq::ruleset {

namespace {

// Keys are matched exactly and the first match wins. The empty key gives a part without a form the
// phrase "free-form".
constexpr std::pair<std::string_view, std::string_view> kFormHints[] = {
    {"", "free-form"},
    {"prose", "a paragraph"},
    {"table", "a table"},
    {"inline", "a list of `- **Name:** description` entries, laid out along the line"},
    {"quoted", "a quoted line"},
    {"bullets", "a bulleted list"},
    {"read-aloud", "a block-quoted line to read out loud"},
    {"plain-lines", "a list of `- **Name:** description` entries"},
    {"subsections", "one `###` heading per entry"},
};

// The phrase for a part's form; a form without one stands as it is.
std::string formHint(std::string_view form) {
  for (const auto& [key, phrase] : kFormHints) {
    if (key == form) return std::string(phrase);
  }
  // An unlisted form such as "diagram" appears in the hints as "diagram", so a form added to
  // schemas needs an entry above to read as a phrase.
  return std::string(form);
}

AuthoringPart authoringPart(const Part& p) { return AuthoringPart{p.form, p.prompt, p.menu}; }

// The tag comes from the schema, not from the typeKey given to BuildAuthoringGuide.
std::string typeHint(const ContentSchema& schema) {
  return fmt::format(
      "Set `type: {}` in the file's frontmatter. The folder a file lives in does not affect its type.",
      TypeTag(schema));
}

// Joins the heading and its parts' forms in schema order. A section "Loot" with the forms table
// and prose gives "## Loot — a table, then a paragraph"; one without parts gives just "## Loot".
std::string sectionMarkdownHint(const Section& section) {
  std::string hint = "## " + section.name;
  bool first = true;
  for (const Part& part : section.Parts()) {
    hint += first ? " — " : ", then ";
    hint += formHint(part.form);
    first = false;
  }
  return hint;
}

std::vector<AuthoringSection> authoringSections(const std::vector<Section>& sections) {
  std::vector<AuthoringSection> out;
  for (const Section& section : sections) {
    // The level is not set here, so it keeps the default of AuthoringSection, which ToJson writes
    // out.
    AuthoringSection s{.name = section.name, .markdown_hint = sectionMarkdownHint(section)};
    for (const Part& part : section.Parts()) s.parts.push_back(authoringPart(part));
    out.push_back(std::move(s));
  }
  return out;
}

// One entry of the block's `at` mapping, "key: value": the first in key order.
std::string anchorHint(const std::map<std::string, std::string>& at) {
  // An empty map has no first entry to dereference; the empty string tells both renderers to leave
  // the anchor out.
  if (at.empty()) return "";
  return fmt::format("{}: {}", at.begin()->first, at.begin()->second);
}

// Folds columns and contents into one hint, columns first. Columns Name and HP followed by a
// quoted part give "columns: Name | HP, then a quoted line".
std::vector<AuthoringBlock> authoringBlocks(const std::vector<Block>& blocks) {
  std::vector<AuthoringBlock> out;
  for (const Block& block : blocks) {
    std::vector<std::string> hints;
    // Without this check a block with no columns would start its hint with a bare "columns: ".
    if (!block.columns.empty())
      hints.push_back("columns: " + fmt::format("{}", fmt::join(block.columns, " | ")));
    for (const Part& part : block.contents) hints.push_back(formHint(part.form));
    // With neither columns nor contents the joined hint is empty, and the renderers skip it.
    out.push_back(
        AuthoringBlock{block.id, anchorHint(block.at), fmt::format("{}", fmt::join(hints, ", then "))});
  }
  return out;
}

// Returns one line in either case, so the list of checks is not empty and the reader is told
// outright when nothing is enforced.
std::vector<std::string> authoringChecks(const ContentSchema& schema) {
  if (schema.rules.LinksChecked()) {
    return {"Every link must resolve — markdown links, images and [[wikilinks]] alike."};
  }
  return {"Nothing. Nothing about this type is enforced; everything above is a suggestion."};
}

// The same notes for each type. Neighbouring literals without a comma join into one note, so a
// lost comma merges two notes and an extra one splits a sentence.
std::vector<std::string> writingNotes() {
  return {
      "This is read during a game, with players waiting: put what gets used live first — what a player "
      "notices, "
      "the numbers, lines to say out loud, the secret, how to play them — and background below it.",
      "Short lines and bullets beat paragraphs. A paragraph is what gets skimmed past at the table.",
      "No emoji, and no commentary about the content: don't explain your choices, don't say what a section "
      "is "
      "for, don't summarize the document inside it.",
      "Leave a heading out rather than filling it with placeholder prose — \"(Optional) …\", \"TBD\", or the "
      "heading restated as its own body.",
      "Don't invent numbers or facts to fill a section. Copy them from the ruleset, or ask.",
      "Every section here is a suggestion, never a requirement. A document that has none of them is valid; "
      "so is "
      "one that adds headings of its own, under whatever names its author likes.",
  };
}

Json PartJson(const AuthoringPart& p) {
  // Starting from an object makes a part with nothing set come out as {} rather than null.
  Json j = Json::object();
  if (!p.form.empty()) j["form"] = p.form;
  if (!p.prompt.empty()) j["prompt"] = p.prompt;
  if (!p.menu.empty()) j["menu"] = p.menu;
  return j;
}

}  // namespace

AuthoringGuide BuildAuthoringGuide(const ContentSchema& schema, std::string_view typeKey) {
  AuthoringGuide guide;
  guide.ruleset = schema.ruleset;
  // The caller's key is taken as given and not compared with the schema's own tag.
  guide.type = typeKey;
  guide.dir_pattern = schema.dir_pattern;
  guide.type_hint = typeHint(schema);
  // The schema may have no lead line; the guide's field then stays unset and both renderers omit
  // it.
  if (schema.lead_italic) guide.lead_italic = authoringPart(*schema.lead_italic);
  guide.sections = authoringSections(schema.sections);
  guide.blocks = authoringBlocks(schema.blocks);
  guide.checks = authoringChecks(schema);
  guide.writing_notes = writingNotes();
  return guide;
}

// The four lines at the top, the checks and the notes are printed for any guide; the lead line,
// sections and blocks get a heading only if there is something under it.
std::string FormatAuthoringGuideText(const AuthoringGuide& guide) {
  std::string out = fmt::format("content_type: {}\nruleset: {}\ndir_pattern: {}\ntype_hint: {}\n", guide.type,
                                guide.ruleset, guide.dir_pattern, guide.type_hint);
  if (guide.lead_italic) {
    out += "lead_italic:\n  An italic line under the title.\n";
    if (!guide.lead_italic->prompt.empty()) out += fmt::format("  prompt: {}\n", guide.lead_italic->prompt);
  }
  if (!guide.sections.empty()) {
    out += "suggested_sections:\n";
    for (const AuthoringSection& section : guide.sections) {
      out += fmt::format("  - {}\n", section.markdown_hint);
      for (const AuthoringPart& part : section.parts) {
        // The forms are already named in the section's hint, so only prompts follow, in part
        // order. A part without one adds no line.
        if (!part.prompt.empty()) out += fmt::format("      {}\n", part.prompt);
      }
    }
  }
  if (!guide.blocks.empty()) {
    out += "blocks:\n";
    for (const AuthoringBlock& block : guide.blocks) {
      // A block "stats" anchored at "id: y" with a table reads "  - stats (id: y) — a table"; the
      // brackets and the dash go away with the text they hold.
      out += "  - " + block.id;
      if (!block.at.empty()) out += fmt::format(" ({})", block.at);
      if (!block.hint.empty()) out += " — " + block.hint;
      out += '\n';
    }
  }
  out += "validated:\n";
  for (const std::string& check : guide.checks) out += fmt::format("  - {}\n", check);
  out += "writing_notes:\n";
  for (const std::string& note : guide.writing_notes) out += fmt::format("  - {}\n", note);
  return out;
}

Json ToJson(const AuthoringGuide& guide) {
  Json j = Json::object();
  j["ruleset"] = guide.ruleset;
  j["type"] = guide.type;
  j["dir_pattern"] = guide.dir_pattern;
  j["type_hint"] = guide.type_hint;
  if (guide.lead_italic) j["lead_italic"] = PartJson(*guide.lead_italic);
  // Set up before the loop so that a guide without sections still has "sections": []. Blocks below
  // are treated differently: their key is missing when there are none.
  j["sections"] = Json::array();
  for (const AuthoringSection& s : guide.sections) {
    Json section = Json::object();
    section["name"] = s.name;
    section["level"] = s.level;
    section["parts"] = Json::array();
    for (const AuthoringPart& p : s.parts) section["parts"].push_back(PartJson(p));
    section["markdown_hint"] = s.markdown_hint;
    // The section is moved into the list, so its fields must all be filled in before this point.
    j["sections"].push_back(std::move(section));
  }
  if (!guide.blocks.empty()) {
    j["blocks"] = Json::array();
    for (const AuthoringBlock& b : guide.blocks) {
      Json block = Json::object();
      block["id"] = b.id;
      if (!b.at.empty()) block["at"] = b.at;
      if (!b.hint.empty()) block["hint"] = b.hint;
      j["blocks"].push_back(std::move(block));
    }
  }
  j["checks"] = guide.checks;
  j["writing_notes"] = guide.writing_notes;
  return j;
}

}  // namespace vq::ruleset
