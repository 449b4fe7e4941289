// The per-user cache of downloaded rulesets (~/.vq/cache/rulesets), shared by every project, so
// that validation and the schema commands work offline once a ruleset has been fetched.
//
// For a ruleset id <id>: <id>.yaml holds the ruleset text exactly as the service sent it and
// <id>.names.json the names payload; <id>.meta.json and <id>.names.meta.json record each one's
// ETag, when it was last fetched or revalidated, and the SHA-256 of the bytes stored. A copy is
// revalidated (If-None-Match) once it is more than 24 hours old; a failed revalidation leaves it
// in use. A cached copy that is damaged (does not decode, or no longer matches the hash recorded
// when it was stored) is never used: it counts as absent and is downloaded again. Every file is
// replaced atomically, so a reader never sees half of one. This area reads the cache; the
// downloads that fill it (Ensure, EnsureNames) are fetch/ruleset_fetch.h, so that what only reads
// schemas (the service among them) links no HTTP client.
//
// Thread-safety: one command at a time per process touches the cache; the settings below are
// guarded. Two processes refreshing one id both replace whole files (the last rename wins).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::ruleset {

// No copy of the ruleset text is cached.
const Error& ErrNoCache();
// The ruleset is not cached and could not be downloaded.
const Error& ErrUnavailable();

// How long a cached copy is used before it is revalidated.
inline constexpr int64_t refreshInterval = 24 * 60 * 60;

// Largest names payload accepted (the published one is tens of kilobytes).
inline constexpr size_t kMaxNamesBytes = size_t{4} << 20;

// Process-wide settings of the cache, for tests; the defaults serve everyone else.
struct CacheSettings {
  std::string dir;                             // replaces the cache folder when not empty
  std::function<int64_t()> nowUnix;            // Unix seconds; the system clock when empty
  std::function<void(std::chrono::nanoseconds)> sleep;  // the downloads' retry waits; real ones when empty
};
void SetCacheSettings(CacheSettings settings);
CacheSettings GetCacheSettings();

// The cache folder: the override, else <home>/.vq/cache/rulesets, else that path relative to the
// working directory when there is no home folder.
std::string CacheDir();

// The bytes of <id>.yaml; ErrNoCache when there is none.
Result<std::string> Read(std::string_view id);

// The ids of the cached ruleset texts (the *.yaml files), in ascending order; none when the
// folder does not exist.
Result<std::vector<std::string>> CachedIDs();

// The `names` of the cached names payload; empty when it is missing or does not decode.
std::vector<std::string> ReadNames(std::string_view id);

// What the downloads share with the readers above.

// A ruleset id names files in the cache and a path on the service: only a plain name will do.
Error CheckID(std::string_view id);
// Unix seconds, from the settings' clock.
int64_t NowUnix();

// One cached download: the ruleset text or the names payload.
struct CachedFile {
  std::string_view suffix;       // ".yaml", ".names.json"
  std::string_view meta_suffix;  // ".meta.json", ".names.meta.json"
  std::string_view what;         // "" or " names", in messages
  size_t max_bytes;
  Error (*check)(std::string_view body);  // whether the bytes can be used

  std::string path(std::string_view id) const;
  std::string meta_path(std::string_view id) const;
};
const CachedFile& RulesetText();
const CachedFile& RulesetNames();

// The freshness record of one cached file.
struct Meta {
  std::string etag;
  int64_t fetchedUnix = 0;
  std::string sha256;  // of the bytes stored with this record; empty in records that predate it
};
// A missing or undecodable record is an empty one: no ETag, fetched at time 0.
Meta ReadMeta(const std::string& path);

// The cached bytes when they are sound: present, matching the hash their record holds, and
// usable. Anything else is treated as not cached.
std::optional<std::string> ReadSound(const CachedFile& file, std::string_view id, const Meta& meta);

}  // namespace vq::ruleset
