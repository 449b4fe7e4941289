// Config: the user's credentials and settings (config.json), where the file lives, and the
// mapping from environment name to API base address. Every call reads or writes the whole file;
// nothing is cached. Functions are thread-safe; concurrent writers of one file race (last wins).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/result.h"

namespace vq::config {

inline constexpr std::string_view kDefaultRuleset = "5e-srd";

struct Config {
  std::string APIKey;   // "apiKey", always written
  std::string Email;    // "email", always written
  std::string Env;      // "env", omitted when empty; "" is production
  std::string Ruleset;  // "ruleset", omitted when empty; "" is the default ruleset

  // The API base address for Env.
  std::string APIURL() const;
  // Ruleset, or the default ruleset when empty.
  std::string EffectiveRuleset() const;

  bool operator==(const Config&) const = default;
};

Json ToJson(const Config& cfg);
// Decodes leniently (base/json_decode.h); a value of the wrong type is an error naming its key.
Result<Config> ConfigFromJson(const Json& doc);
void DecodeRecord(JsonDecoder& in, const Json& j, Config& cfg);

// "dev" gives the development address (TOMEKEEP_DEV_API replaces it when set and non-empty),
// "staging" the staging address, anything else (the match is exact) production.
std::string APIURLForEnv(std::string_view env);

// The web app's address for an API base address: its first "api." becomes "app.".
std::string WebAppURL(std::string_view apiURL);

// <home>/.vq/config.json, or .vq/config.json relative to the working directory without a home.
std::string globalPath();
// .vq/config.json relative to the working directory.
std::string localPath();
// The first <dir>/.vq/config.json that exists, from startDir upward; "" when none.
std::string findUp(const std::string& startDir);
// findUp of the working directory when that finds a file, else globalPath().
std::string Path();
// <home>/Tomekeep, the folder proposed for new projects ("Tomekeep" without a home).
std::string DefaultProjectDir();

// Reads the credentials at Path(). A missing or unreadable file or invalid JSON is an error.
Result<Config> Load();
// The same for localPath() only.
Result<Config> LoadLocal();
// <rootDir>/.vq/config.json when it exists, else the global file.
Result<Config> LoadForProject(const std::string& rootDir);

enum class Location { kGlobal, kLocal };
// Writes cfg to globalPath() or localPath(), creating the folder first.
Error Save(const Config& cfg, Location where);

}  // namespace vq::config
