/*
 * Reads cached rulesets and names payloads from disk and decides whether a stored copy can be
 * used. The two CachedFile constants tie each kind of file to its suffixes, size limit and check,
 * so that path building and ReadSound work alike for both. Read hands back the stored bytes as
 * they are, while ReadSound also needs the Meta that ReadMeta loads. The folder and the clock come
 * from process-wide settings behind a mutex, fetched anew on each call.
 */
#include "ruleset/ruleset_cache.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "ruleset/schema_decode.h"

namespace vq::ruleset {

namespace {

std::mutex settings_mu;
// Made on first use and never destroyed, so it stays usable while other static objects are torn
// down. Hold settings_mu while using the reference.
CacheSettings& settings() {
  static CacheSettings* s = new CacheSettings();
  return *s;
}

}  // namespace

int64_t NowUnix() {
  // Works on a copy, so the clock callback runs with the mutex released and may itself read the
  // settings without a deadlock.
  CacheSettings s = GetCacheSettings();
  if (s.nowUnix) return s.nowUnix();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// No configured id can reach outside the cache folder or change the request.
Error CheckID(std::string_view id) {
  // Slashes are outside the allowed set and a leading dot is refused, which rules out ".."; a dot
  // further in is fine, so "a.1" passes.
  bool plain = !id.empty() && id.size() <= 100 && id.front() != '.' && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
  return plain ? Error() : Errorf("invalid ruleset id {}", Quote(id));
}

std::string CachedFile::path(std::string_view id) const {
  return filepath::Join(CacheDir(), std::string(id) + std::string(suffix));
}

std::string CachedFile::meta_path(std::string_view id) const {
  return filepath::Join(CacheDir(), std::string(id) + std::string(meta_suffix));
}

namespace {

Error CheckRulesetText(std::string_view body) { return DecodeRuleset(body).error(); }

Result<std::vector<std::string>> DecodeNamesPayload(std::string_view body) {
  VQ_ASSIGN_OR_RETURN(Json doc, ParseJson(body));
  if (!doc.is_object() || !doc.contains("ruleset") || !doc["ruleset"].is_string() || !doc.contains("names") ||
      !doc["names"].is_array()) {
    return Error::New("not an object with a \"ruleset\" string and a \"names\" list");
  }
  std::vector<std::string> names;
  for (const Json& name : doc["names"]) {
    // One entry of the wrong kind rejects the whole payload instead of giving a shortened list.
    if (!name.is_string()) return Error::New("a name that is not a string");
    names.push_back(name.get<std::string>());
  }
  return names;
}

Error CheckNames(std::string_view body) { return DecodeNamesPayload(body).error(); }

// CachedIDs recognises ruleset texts by ".yaml" alone, so no other suffix here may end that way.
const CachedFile kText{".yaml", ".meta.json", "", kMaxRulesetBytes, CheckRulesetText};
const CachedFile kNames{".names.json", ".names.meta.json", " names", kMaxNamesBytes, CheckNames};

}  // namespace

const CachedFile& RulesetText() { return kText; }
const CachedFile& RulesetNames() { return kNames; }

// A missing field keeps its default, but a field of the wrong type discards the whole record, so a
// half-readable one never supplies an ETag without its hash.
Meta ReadMeta(const std::string& path) {
  auto text = platform::FileSystem::Default().ReadFile(path);
  if (!text.ok()) return {};
  auto doc = ParseJson(*text);
  if (!doc.ok() || !doc->is_object()) return {};
  Meta meta;
  const Json& j = *doc;
  if (j.contains("etag") && !j["etag"].is_string()) return {};
  if (j.contains("fetchedUnix") && !j["fetchedUnix"].is_number_integer()) return {};
  if (j.contains("sha256") && !j["sha256"].is_string()) return {};
  meta.etag = j.value("etag", "");
  meta.fetchedUnix = j.value("fetchedUnix", int64_t{0});
  meta.sha256 = j.value("sha256", "");
  return meta;
}

// The record must belong to the same file and id, or its hash makes a good copy count as absent.
// With no hash recorded, the content check alone decides.
std::optional<std::string> ReadSound(const CachedFile& file, std::string_view id, const Meta& meta) {
  auto bytes = platform::FileSystem::Default().ReadFile(file.path(id));
  if (!bytes.ok()) return std::nullopt;
  if (!meta.sha256.empty() && platform::Sha256Hex(*bytes) != meta.sha256) return std::nullopt;
  if (!file.check(*bytes).ok()) return std::nullopt;
  return std::move(*bytes);
}

const Error& ErrNoCache() {
  static const Error err = Error::New("ruleset not cached");
  return err;
}

const Error& ErrUnavailable() {
  static const Error err = Error::New("ruleset unavailable");
  return err;
}

void SetCacheSettings(CacheSettings s) {
  std::lock_guard lock(settings_mu);
  settings() = std::move(s);
}

CacheSettings GetCacheSettings() {
  std::lock_guard lock(settings_mu);
  return settings();
}

std::string CacheDir() {
  std::string override_dir = GetCacheSettings().dir;
  if (!override_dir.empty()) return override_dir;
  auto home = platform::HomeDir();
  // An empty base makes the joined path relative to the working directory.
  std::string base = home.ok() ? *home : std::string();
  return filepath::Join({base, ".vq", "cache", "rulesets"});
}

Result<std::string> Read(std::string_view id) {
  VQ_TRY(CheckID(id));
  auto bytes = platform::FileSystem::Default().ReadFile(kText.path(id));
  // Only a missing file becomes ErrNoCache; other failures, such as denied access, keep their own
  // error.
  if (!bytes.ok() && bytes.error().Is(ErrNotExist())) return ErrNoCache();
  return bytes;
}

Result<std::vector<std::string>> CachedIDs() {
  auto entries = platform::FileSystem::Default().ReadDir(CacheDir());
  if (!entries.ok()) {
    if (entries.error().Is(ErrNotExist())) return std::vector<std::string>{};
    return entries.error();
  }
  std::vector<std::string> ids;
  for (const platform::DirEntry& e : *entries) {
    // The suffix test keeps "5e.yaml" as "5e" and passes over "5e.meta.json" and "5e.names.json".
    if (e.is_dir() || !e.name.ends_with(kText.suffix)) continue;
    ids.push_back(e.name.substr(0, e.name.size() - kText.suffix.size()));
  }
  std::ranges::sort(ids);
  return ids;
}

// A bad id, an unreadable file and a malformed payload all give an empty list, so callers cannot
// tell them from a payload without names.
std::vector<std::string> ReadNames(std::string_view id) {
  if (!CheckID(id).ok()) return {};
  auto bytes = platform::FileSystem::Default().ReadFile(kNames.path(id));
  if (!bytes.ok()) return {};
  return DecodeNamesPayload(*bytes).value_or({});
}

}  // namespace vq::ruleset
