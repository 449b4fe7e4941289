/*
 * Finds, reads and writes the JSON settings file and maps its environment name to service
 * addresses. Load uses the file Path picks: the nearest one from the working folder upwards, else
 * the one in the home folder. LoadForProject looks in the given folder alone before it turns to
 * the home folder. Save writes to the local or global place it is told, which may differ from the
 * file Load read.
 */
#include "config/config.h"

#include "base/json_decode.h"
#include "config/json_file.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "version/version.h"

namespace vq::config {

namespace {

// The home folder, or "" when it cannot be determined.
std::string Home() {
  auto home = platform::HomeDir();
  return home.ok() ? *home : std::string();
}

std::string ConfigFileIn(std::string_view dir) { return filepath::Join({dir, ".vq", "config.json"}); }

Result<Config> LoadFrom(const std::string& path) {
  VQ_ASSIGN_OR_RETURN(std::string data, platform::FileSystem::Default().ReadFile(path));
  VQ_ASSIGN_OR_RETURN(Json doc, ParseJson(data));
  return ConfigFromJson(doc);
}

}  // namespace

// "env" and "ruleset" are left out when empty; the other two keys are written even then.
// DecodeRecord has to use the same key names.
Json ToJson(const Config& cfg) {
  Json doc = Json::object();
  doc["apiKey"] = cfg.APIKey;
  doc["email"] = cfg.Email;
  if (!cfg.Env.empty()) doc["env"] = cfg.Env;
  if (!cfg.Ruleset.empty()) doc["ruleset"] = cfg.Ruleset;
  return doc;
}

void DecodeRecord(JsonDecoder& in, const Json& j, Config& cfg) {
  if (!in.BeginRecord(j, cfg)) return;
  in.Field(j, "apiKey", cfg.APIKey);
  in.Field(j, "email", cfg.Email);
  in.Field(j, "env", cfg.Env);
  in.Field(j, "ruleset", cfg.Ruleset);
}

Result<Config> ConfigFromJson(const Json& doc) { return DecodeJson<Config>(doc); }

// The environment variable counts only for "dev" and only when not empty. Any unknown name, the
// empty one included, gets the production address.
std::string APIURLForEnv(std::string_view env) {
  if (env == "dev") {
    auto override_url = platform::GetEnv("TOMEKEEP_DEV_API");
    if (override_url && !override_url->empty()) return *override_url;
    return version::APIURLDev;
  }
  if (env == "staging") return version::APIURLStaging;
  return version::APIURLProduction;
}

std::string WebAppURL(std::string_view apiURL) {
  std::string url(apiURL);
  // Replaces the first "api." only; an address without it comes back unchanged.
  if (auto at = url.find("api."); at != url.npos) url.replace(at, 4, "app.");
  return url;
}

std::string Config::APIURL() const { return APIURLForEnv(Env); }

std::string Config::EffectiveRuleset() const {
  return Ruleset.empty() ? std::string(kDefaultRuleset) : Ruleset;
}

std::string globalPath() {
  std::string home = Home();
  return home.empty() ? ConfigFileIn("") : ConfigFileIn(home);
}

std::string localPath() { return ConfigFileIn(""); }

std::string findUp(const std::string& startDir) {
  auto& fs = platform::FileSystem::Default();
  std::string dir = startDir;
  for (;;) {
    std::string candidate = ConfigFileIn(dir);
    if (fs.Stat(candidate).ok()) return candidate;
    std::string parent = filepath::Dir(dir);
    // At the top the parent equals the folder itself; without this check the loop would not end.
    if (parent == dir) return "";
    dir = parent;
  }
}

std::string Path() {
  // A failure to get the working folder is not an error here; the global path is used.
  if (auto wd = platform::Getwd(); wd.ok()) {
    if (std::string found = findUp(*wd); !found.empty()) return found;
  }
  return globalPath();
}

std::string DefaultProjectDir() { return filepath::Join(Home(), "Tomekeep"); }

Result<Config> Load() { return LoadFrom(Path()); }

Result<Config> LoadLocal() { return LoadFrom(localPath()); }

Result<Config> LoadForProject(const std::string& rootDir) {
  std::string local = ConfigFileIn(rootDir);
  if (platform::Exists(platform::FileSystem::Default(), local)) return LoadFrom(local);
  return LoadFrom(globalPath());
}

Error Save(const Config& cfg, Location where) {
  return WriteJsonFile(where == Location::kLocal ? localPath() : globalPath(), ToJson(cfg));
}

}  // namespace vq::config
