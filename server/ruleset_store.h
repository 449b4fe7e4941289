// The rulesets the service publishes: for each ruleset id, its YAML text (one schema document
// per content type) and its names payload (the sourcebook names that links may point at, as
// JSON), each with the ETag that identifies its bytes. Built once from the ruleset files and
// never changed afterwards, so it may be read from any thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "server/ruleset_files.h"

namespace vq::server {

// One answer body as it goes out, with its strong ETag (a quoted SHA-256 of the bytes).
struct ServedDocument {
  std::string body;
  std::string content_type;
  std::string etag;
};

struct PublishedRuleset {
  ServedDocument text;
  ServedDocument names;
};

class RulesetStore {
 public:
  // Each ruleset is a folder "<id>/" holding "ruleset.yaml" and "names.txt".
  static Result<RulesetStore> FromFiles(std::span<const EmbeddedFile> files);
  // The rulesets compiled into the program; a broken built-in file aborts at first use.
  static const RulesetStore& Builtin();

  // Null for an unknown id.
  const PublishedRuleset* Find(std::string_view id) const;

 private:
  std::map<std::string, PublishedRuleset, std::less<>> rulesets_;
};

// The names of a names list: one a line, surrounding white space trimmed; empty lines and lines
// starting with "#" are skipped. A name listed twice is an error naming its line.
Result<std::vector<std::string>> ParseNamesList(std::string_view text);

// Whether an If-None-Match header value names `etag`: "*", or one of its comma-separated tags,
// compared weakly (a W/ prefix is ignored) as conditional GETs do.
bool EtagMatches(std::string_view if_none_match, std::string_view etag);

}  // namespace vq::server
