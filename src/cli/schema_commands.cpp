/*
 * Prints the schemas, authoring guides and examples of a ruleset, and lists or switches the
 * rulesets. The handlers that need cached data first call ensureRuleset and hand the id it returns
 * to the ruleset lookups, so a missing download is reported before any lookup runs. Describing
 * goes through guideFor for one type or for all, and the describe and example handlers share one
 * numbered prompt. Results go to the caller's stream, and failures come back as an Error without
 * being printed here.
 */
#include "cli/schema_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "cli/shared.h"
#include "config/config.h"
#include "platform/env.h"
#include "project/root.h"
#include "ruleset/authoring_guide.h"
#include "ruleset/examples.h"
#include "fetch/ruleset_fetch.h"
#include "ruleset/ruleset_cache.h"
#include "ruleset/schema_registry.h"

namespace vq::cli {

namespace {

// Between the guides or examples of "all".
const std::string kSeparator = "\n" + std::string(72, '-') + "\n\n";

// The id of the active ruleset, once a usable copy of it is cached.
Result<std::string> ensureRuleset() {
  // A config that fails to load is replaced by a default one, so a user without stored credentials
  // still gets a ruleset id and an address to fetch from.
  auto cfg = config::Load();
  const config::Config loaded = cfg.ok() ? *cfg : config::Config{};
  const std::string id = loaded.EffectiveRuleset();
  Error err = fetch::Ensure(id, loaded.APIURL());
  // Only the unavailable case is turned into advice to connect once; other fetch errors go back
  // unchanged below.
  if (err.Is(ruleset::ErrUnavailable())) {
    return Errorf(
        "the {} ruleset isn't downloaded yet — connect to the internet once and re-run to enable schema "
        "commands",
        Quote(id));
  }
  if (!err.ok()) return err;
  return id;
}

// Shows `names` as a numbered list and reads the number of one from `in`.
Result<std::string> promptSchemaSelection(const std::vector<std::string>& names, std::string_view action,
                                          std::istream& in, std::ostream& out) {
  fmt::print(out, "Select a content type to {}:\n\n", action);
  for (size_t i = 0; i < names.size(); ++i) fmt::print(out, "  {}) {}\n", i + 1, names[i]);
  fmt::print(out, "\nEnter number: ");
  // The prompt ends without a newline, so it is flushed or it could stay in the buffer while
  // getline waits.
  out.flush();
  std::string line;
  // This fails only when nothing at all could be read; a last line without a newline still counts
  // as an answer.
  if (!std::getline(in, line)) return Error::New("reading input: EOF");
  const std::string_view answer = TrimSpace(line);
  std::optional<int64_t> n = ParseInt(answer);
  // The test for less than 1 runs before the cast, so only positive numbers are converted to
  // unsigned. With 3 names, 1 to 3 pass while 0 and 4 are refused; with no names every number is
  // refused.
  if (!n || *n < 1 || static_cast<uint64_t>(*n) > names.size()) {
    return Errorf("invalid selection {} — enter a number between 1 and {}", Quote(answer), names.size());
  }
  fmt::print(out, "\n");
  // The menu counts from 1 and the vector from 0, so the answer 2 returns names[1].
  return names[static_cast<size_t>(*n - 1)];
}

// The single and the "all" descriptions both build their guides here, so they can't drift apart. A
// schema that doesn't load returns its error before a guide is built.
Result<ruleset::AuthoringGuide> guideFor(const std::string& id, const std::string& root,
                                         const std::string& type) {
  VQ_ASSIGN_OR_RETURN(ruleset::ContentSchema schema, ruleset::LoadSchemaByTypeName(id, root, type));
  return ruleset::BuildAuthoringGuide(schema, type);
}

Error describeOne(const std::string& id, const std::string& root, const std::string& type, bool json,
                  std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(ruleset::AuthoringGuide guide, guideFor(id, root, type));
  if (json) {
    fmt::print(out, "{}\n", MarshalIndent(ruleset::ToJson(guide), HtmlEscape::kYes));
  } else {
    fmt::print(out, "{}", ruleset::FormatAuthoringGuideText(guide));
  }
  return Error();
}

// Builds every guide before printing the first one. If the third of five types fails to load, the
// caller gets the error and `out` has received nothing, which matters most for JSON, where half an
// array would be unreadable.
Error describeAll(const std::string& id, const std::string& root, const std::vector<std::string>& names,
                  bool json, std::ostream& out) {
  std::vector<ruleset::AuthoringGuide> guides;
  for (const std::string& name : names) {
    VQ_ASSIGN_OR_RETURN(ruleset::AuthoringGuide guide, guideFor(id, root, name));
    guides.push_back(std::move(guide));
  }
  if (json) {
    // Starting from an array keeps the output a JSON array even when there are no names.
    Json all = Json::array();
    for (const ruleset::AuthoringGuide& guide : guides) all.push_back(ruleset::ToJson(guide));
    fmt::print(out, "{}\n", MarshalIndent(all, HtmlEscape::kYes));
    return Error();
  }
  for (size_t i = 0; i < guides.size(); ++i) {
    // The separator goes in front of each guide but the first, so three guides get two separators
    // and none trails at the end.
    fmt::print(out, "{}{}", i == 0 ? "" : kSeparator, ruleset::FormatAuthoringGuideText(guides[i]));
  }
  return Error();
}

}  // namespace

Error RunSchemaList(std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::string id, ensureRuleset());
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> names, ruleset::EmbeddedSchemaNames(id));
  for (const std::string& name : names) fmt::print(out, "  {}\n", name);
  return Error();
}

// The ruleset is ensured before the argument is checked, so a call without a type can still start
// a download or return its error.
Error RunSchemaDump(const std::vector<std::string>& args, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::string id, ensureRuleset());
  if (args.empty()) return Error::New("specify a schema type (dir_pattern) — see `vq schema list`");
  auto yaml = ruleset::EmbeddedSchema(id, args[0]);
  if (!yaml.ok()) return Errorf("schema {} not found in ruleset {}", Quote(args[0]), Quote(id));
  // The schema is passed as an argument and not as the format string, so braces in it are printed
  // as they are. No newline is added.
  fmt::print(out, "{}", *yaml);
  return Error();
}

Error RunSchemaDescribe(const std::vector<std::string>& args, bool json, std::istream& in,
                        std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::string id, ensureRuleset());
  VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
  const std::string root = project::FindRoot(wd);
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> names, ruleset::EmbeddedSchemaNames(id));
  if (args.empty()) {
    // With JSON asked for and no type given, all types are described; a prompt would put the menu
    // into the same stream as the JSON.
    if (json) return describeAll(id, root, names, json, out);
    VQ_ASSIGN_OR_RETURN(std::string chosen, promptSchemaSelection(names, "describe", in, out));
    return describeOne(id, root, chosen, json, out);
  }
  // "all" is compared exactly and before any type lookup, so it is reserved and can't name a
  // single type here.
  if (args[0] == "all") return describeAll(id, root, names, json, out);
  return describeOne(id, root, args[0], json, out);
}

// Takes its id from effectiveRuleset and not from ensureRuleset, so no fetch is started. The
// prompt's choice and a given name then follow the same path.
Error RunSchemaExample(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  const std::string id = effectiveRuleset();
  const std::vector<std::string> names = ruleset::EmbeddedExampleNames(id);
  if (names.empty()) return Errorf("no examples available for ruleset {}", Quote(id));
  std::string name;
  if (args.empty()) {
    VQ_ASSIGN_OR_RETURN(name, promptSchemaSelection(names, "example", in, out));
  } else {
    name = args[0];
  }
  if (name == "all") {
    // Examples are printed as they are looked up, unlike the guides in describeAll, so an error on
    // a later one leaves the earlier ones already written.
    for (size_t i = 0; i < names.size(); ++i) {
      VQ_ASSIGN_OR_RETURN(std::string_view text, ruleset::EmbeddedExample(id, names[i]));
      fmt::print(out, "{}{}", i == 0 ? "" : kSeparator, text);
    }
    return Error();
  }
  auto text = ruleset::EmbeddedExample(id, name);
  if (!text.ok()) return Errorf("no example for {} in ruleset {}", Quote(name), Quote(id));
  fmt::print(out, "{}", *text);
  return Error();
}

Error RunSchemaRuleset(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) {
    fmt::print(out, "{}\n", effectiveRuleset());
    return Error();
  }
  // This ensures the ruleset active now, not the one named in `args`; its id is dropped and only a
  // failure counts. It runs before the cache is listed, so a first download can appear in that
  // list.
  VQ_TRY(ensureRuleset().error());
  const std::string& name = args[0];
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> cached, ruleset::ListRulesets());
  // The name must match a cached ruleset exactly, and the check comes before the save, so an
  // unknown name never reaches the config.
  if (std::ranges::find(cached, name) == cached.end()) {
    return Errorf("unknown ruleset {} (available: [{}])", Quote(name), fmt::join(cached, " "));
  }
  auto loaded = config::Load();
  config::Config cfg = loaded.ok() ? *loaded : config::Config{};
  // Only this field changes, so the other settings that were loaded are saved again as they were.
  cfg.Ruleset = name;
  Error saved = config::Save(cfg, config::Location::kLocal);
  if (!saved.ok()) return Error::Wrap(saved, "saving config");
  fmt::print(out, "Active ruleset set to {}\n", Quote(name));
  return Error();
}

Error RunSchemaRulesets(std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::string active, ensureRuleset());
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> cached, ruleset::ListRulesets());
  for (const std::string& id : cached) fmt::print(out, "  {}{}\n", id, id == active ? "  (active)" : "");
  return Error();
}

}  // namespace vq::cli
