#include "server/ruleset_store.h"

#include "base/json.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/crypto.h"

namespace vq::server {

namespace {

constexpr std::string_view kTextFile = "ruleset.yaml";
constexpr std::string_view kNamesFile = "names.txt";

ServedDocument Serve(std::string body, std::string content_type) {
  std::string etag = "\"" + platform::Sha256Hex(body) + "\"";
  return ServedDocument{std::move(body), std::move(content_type), std::move(etag)};
}

// The client tests a wikilink target against the names as file names, so each name is
// published with the ".md" a file of that name would have.
Result<ServedDocument> NamesPayload(const std::string& id, std::string_view list) {
  VQ_ASSIGN_OR_RETURN(std::vector<std::string> names, ParseNamesList(list));
  Json payload = Json::object();
  payload["ruleset"] = id;
  payload["names"] = Json::array();
  for (const std::string& name : names) payload["names"].push_back(name + ".md");
  return Serve(Marshal(payload), "application/json");
}

}  // namespace

Result<std::vector<std::string>> ParseNamesList(std::string_view text) {
  std::vector<std::string> names;
  std::map<std::string, int, std::less<>> first_line;
  int line_no = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    std::string_view name = TrimSpace(line);
    if (name.empty() || name.front() == '#') continue;
    auto [it, added] = first_line.emplace(std::string(name), line_no);
    if (!added) return Errorf("line {}: {} is already listed on line {}", line_no, Quote(name), it->second);
    names.emplace_back(name);
  }
  return names;
}

bool EtagMatches(std::string_view if_none_match, std::string_view etag) {
  while (!if_none_match.empty()) {
    size_t comma = if_none_match.find(',');
    std::string_view tag = TrimSpace(if_none_match.substr(0, comma));
    if_none_match = comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (!tag.empty() && tag == etag) return true;
  }
  return false;
}

Result<RulesetStore> RulesetStore::FromFiles(std::span<const EmbeddedFile> files) {
  std::map<std::string, std::map<std::string, std::string_view, std::less<>>, std::less<>> folders;
  for (const EmbeddedFile& file : files) {
    size_t slash = file.path.find('/');
    if (slash == std::string_view::npos || slash == 0) {
      return Errorf("ruleset file {} is not inside a ruleset folder", Quote(file.path));
    }
    folders[std::string(file.path.substr(0, slash))][std::string(file.path.substr(slash + 1))] = file.bytes;
  }
  RulesetStore store;
  for (const auto& [id, folder] : folders) {
    auto text = folder.find(kTextFile);
    auto names = folder.find(kNamesFile);
    if (text == folder.end() || names == folder.end()) {
      return Errorf("ruleset {} needs both {} and {}", Quote(id), kTextFile, kNamesFile);
    }
    auto payload = NamesPayload(id, names->second);
    if (!payload.ok()) return Error::Wrap(payload.error(), fmt::format("ruleset {} names", Quote(id)));
    store.rulesets_[id] = PublishedRuleset{
        Serve(std::string(text->second), "application/yaml; charset=utf-8"), std::move(*payload)};
  }
  return store;
}

const RulesetStore& RulesetStore::Builtin() {
  static const RulesetStore* store = [] {
    auto built = FromFiles(EmbeddedRulesetFiles());
    MustSucceed(built.ok() ? Error() : built.error(), "loading the built-in rulesets");
    return new RulesetStore(std::move(*built));
  }();
  return *store;
}

const PublishedRuleset* RulesetStore::Find(std::string_view id) const {
  auto it = rulesets_.find(id);
  return it == rulesets_.end() ? nullptr : &it->second;
}

}  // namespace vq::server
