/*
 * Stores and reads back the record of a checkout's origin, and takes references and region lists
 * apart or puts them into words. SaveRemote goes through ToJson and WriteJsonFile, LoadRemote
 * through DecodeRecord, and ProjectRef rests on LoadRemote. A damaged record looks the same to
 * callers as a missing one.
 */
#include "config/remote.h"

#include "base/unicode.h"
#include "config/json_file.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

void DecodeRecord(JsonDecoder& in, const Json& j, Remote& remote) {
  if (!in.BeginRecord(j, remote)) return;
  in.Field(j, "ref", remote.Ref);
  in.Field(j, "owner", remote.Owner);
  in.Field(j, "regions", remote.Regions);
  in.Field(j, "outOfRegion", remote.OutOfRegion);
}

Json ToJson(const Remote& remote) {
  Json doc = Json::object();
  doc["ref"] = remote.Ref;
  if (!remote.Owner.empty()) doc["owner"] = remote.Owner;
  if (!remote.Regions.empty()) doc["regions"] = remote.Regions;
  if (!remote.OutOfRegion.empty()) doc["outOfRegion"] = remote.OutOfRegion;
  return doc;
}

std::string remotePath(const std::string& rootDir) { return filepath::Join({rootDir, ".vq", "remote.json"}); }

std::optional<Remote> LoadRemote(const std::string& rootDir) {
  auto data = platform::FileSystem::Default().ReadFile(remotePath(rootDir));
  if (!data.ok()) return std::nullopt;
  auto remote = ParseJsonAs<Remote>(*data);
  // Trimming serves only the blank test; the ref is returned as stored, with any spaces around it.
  if (!remote.ok() || TrimSpace(remote->Ref).empty()) return std::nullopt;
  return *std::move(remote);
}

Error SaveRemote(const std::string& rootDir, const Remote& remote) {
  return WriteJsonFile(remotePath(rootDir), ToJson(remote));
}

std::string ProjectRef(const std::string& rootDir) {
  if (auto remote = LoadRemote(rootDir)) return remote->Ref;
  return filepath::Base(rootDir);
}

ParsedRef ParseRef(std::string_view raw) {
  std::string_view ref = TrimSpace(raw);
  if (ref.size() < 2 || ref[0] != '@') return {};
  std::string_view rest = ref.substr(1);
  std::size_t slash = rest.find('/');
  // Refuses a missing slash, an empty owner ("/keep", slash at 0) and an empty project ("guild/",
  // where slash + 1 is 6, the full length).
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return {};
  std::string_view project = rest.substr(slash + 1);
  // A second slash lands in the project part: "@guild/a/b" leaves "a/b".
  if (project.find('/') != std::string_view::npos) return {};
  return {std::string(rest.substr(0, slash)), std::string(project), true};
}

std::string DescribeRegions(const std::vector<std::string>& regions) {
  if (regions.empty()) return "nothing";
  std::string joined;
  for (const std::string& region : regions) {
    // An empty region covers everything, so it overrides the names already joined.
    if (region.empty()) return "the whole project";
    if (!joined.empty()) joined += ", ";
    joined += region;
  }
  return joined;
}

}  // namespace vq::config
