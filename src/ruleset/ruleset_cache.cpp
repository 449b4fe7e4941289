#include "ruleset/ruleset_cache.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "httpx/client.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "ruleset/schema_decode.h"
#include "sync/atomic_write.h"

namespace vq::ruleset {

namespace {

constexpr uint32_t kFileMode = 0600;
constexpr uint32_t kDirMode = 0700;
constexpr size_t kFailureBodyLimit = 4096;

std::mutex settings_mu;
CacheSettings& settings() {
  static CacheSettings* s = new CacheSettings();
  return *s;
}

int64_t NowUnix() {
  CacheSettings s = GetCacheSettings();
  if (s.nowUnix) return s.nowUnix();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A ruleset id names files in the cache and a path on the service: only a plain name will do,
// so that no configured id can reach outside the cache folder or change the request.
Error CheckID(std::string_view id) {
  bool plain = !id.empty() && id.size() <= 100 && id.front() != '.' && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
  return plain ? Error() : Errorf("invalid ruleset id {}", Quote(id));
}

// One cached download: the ruleset text or the names payload.
struct Kind {
  std::string_view suffix;       // ".yaml", ".names.json"
  std::string_view meta_suffix;  // ".meta.json", ".names.meta.json"
  std::string_view what;         // "" or " names", in messages
  size_t max_bytes;
  Error (*check)(std::string_view id, std::string_view body);  // whether the bytes can be used

  std::string path(std::string_view id) const {
    return filepath::Join(CacheDir(), std::string(id) + std::string(suffix));
  }
  std::string meta_path(std::string_view id) const {
    return filepath::Join(CacheDir(), std::string(id) + std::string(meta_suffix));
  }
  std::string url(std::string_view apiURL, std::string_view id) const {
    return suffix == ".yaml" ? fmt::format("{}/api/rulesets/{}", apiURL, id)
                             : fmt::format("{}/api/common/{}/names", apiURL, id);
  }
};

Error CheckRulesetText(std::string_view /*id*/, std::string_view body) { return DecodeRuleset(body).error(); }

Result<std::vector<std::string>> DecodeNamesPayload(std::string_view body) {
  VQ_ASSIGN_OR_RETURN(Json doc, ParseJson(body));
  if (!doc.is_object() || !doc.contains("ruleset") || !doc["ruleset"].is_string() || !doc.contains("names") ||
      !doc["names"].is_array()) {
    return Error::New("not an object with a \"ruleset\" string and a \"names\" list");
  }
  std::vector<std::string> names;
  for (const Json& name : doc["names"]) {
    if (!name.is_string()) return Error::New("a name that is not a string");
    names.push_back(name.get<std::string>());
  }
  return names;
}

Error CheckNames(std::string_view /*id*/, std::string_view body) { return DecodeNamesPayload(body).error(); }

const Kind kText{".yaml", ".meta.json", "", kMaxRulesetBytes, CheckRulesetText};
const Kind kNames{".names.json", ".names.meta.json", " names", kMaxNamesBytes, CheckNames};

// The freshness record of one cached file.
struct Meta {
  std::string etag;
  int64_t fetchedUnix = 0;
  std::string sha256;  // of the bytes stored with this record; empty in records that predate it
};

// A missing or undecodable record is an empty one: no ETag, fetched at time 0.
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

Error WriteAtomic(const std::string& path, std::string_view data) {
  VQ_TRY(platform::FileSystem::Default().MkdirAll(filepath::Dir(path), kDirMode));
  return sync::writeFileAtomic(path, data, kFileMode);
}

Error WriteMeta(const std::string& path, const Meta& meta) {
  Json j = Json::object();
  j["etag"] = meta.etag;
  j["fetchedUnix"] = meta.fetchedUnix;
  j["sha256"] = meta.sha256;
  return WriteAtomic(path, Marshal(j));
}

// The cached bytes when they are sound: present, matching the hash their record holds, and
// usable. Anything else is treated as not cached.
std::optional<std::string> ReadSound(const Kind& kind, std::string_view id, const Meta& meta) {
  auto bytes = platform::FileSystem::Default().ReadFile(kind.path(id));
  if (!bytes.ok()) return std::nullopt;
  if (!meta.sha256.empty() && platform::Sha256Hex(*bytes) != meta.sha256) return std::nullopt;
  if (!kind.check(id, *bytes).ok()) return std::nullopt;
  return std::move(*bytes);
}

struct FetchResult {
  bool notModified = false;
  std::string body;
  std::string etag;
};

Result<FetchResult> Request(const Kind& kind, std::string_view id, std::string_view apiURL,
                            const std::string& etag) {
  // Rulesets are public: no API key, sync token or client kind goes with the request.
  httpx::Client client = httpx::NewClient(std::string(apiURL), "");
  client.Sleep = GetCacheSettings().sleep;
  const std::string url = kind.url(apiURL, id);
  std::string body;
  VQ_ASSIGN_OR_RETURN(httpx::Response response, client.Do([&]() -> Result<httpx::Request> {
    body.clear();
    httpx::Request request;
    request.url = url;
    if (!etag.empty()) request.headers.Set("If-None-Match", etag);
    // Bounded, so that a confused or hostile answer cannot fill the memory.
    request.on_body = [&body, &kind](std::string_view chunk) -> Error {
      if (body.size() + chunk.size() > kind.max_bytes) {
        return Errorf("answer longer than {} bytes", kind.max_bytes);
      }
      body.append(chunk);
      return Error();
    };
    return request;
  }));
  if (response.status == 304) return FetchResult{true, "", etag};
  if (response.status == 200) return FetchResult{false, std::move(body), response.headers.Get("ETag")};
  body.resize(std::min(body.size(), kFailureBodyLimit));
  return Errorf("ruleset {}{} fetch failed ({}): {}", Quote(id), kind.what, response.status, body);
}

// Downloads (or revalidates, with `etag`) and stores. `current` is the sound cached copy a 304
// answer confirms; without one, a 304 is refused. A body that cannot be used is never stored.
Error FetchAndStore(const Kind& kind, std::string_view id, std::string_view apiURL, const std::string& etag,
                    const std::optional<std::string>& current) {
  VQ_ASSIGN_OR_RETURN(FetchResult fetched, Request(kind, id, apiURL, etag));
  if (fetched.notModified) {
    if (!current) return Errorf("ruleset {}{}: not modified, but nothing is cached", Quote(id), kind.what);
    return WriteMeta(kind.meta_path(id), Meta{etag, NowUnix(), platform::Sha256Hex(*current)});
  }
  Error unusable = kind.check(id, fetched.body);
  if (!unusable.ok()) return Error::Wrap(unusable, fmt::format("ruleset {}{}", Quote(id), kind.what));
  VQ_TRY(WriteAtomic(kind.path(id), fetched.body));
  return WriteMeta(kind.meta_path(id), Meta{fetched.etag, NowUnix(), platform::Sha256Hex(fetched.body)});
}

// Keeps one cached file fresh: a sound copy is revalidated once it is older than a day (the
// outcome is returned, and leaves the copy as it was when it failed); without a sound copy it
// is downloaded afresh, with no ETag.
Error Refresh(const Kind& kind, std::string_view id, std::string_view apiURL, bool* usable) {
  VQ_TRY(CheckID(id));
  const Meta meta = ReadMeta(kind.meta_path(id));
  std::optional<std::string> current = ReadSound(kind, id, meta);
  *usable = current.has_value();
  if (!current) {
    Error err = FetchAndStore(kind, id, apiURL, "", std::nullopt);
    *usable = err.ok();
    return err;
  }
  if (NowUnix() - meta.fetchedUnix <= refreshInterval) return Error();
  return FetchAndStore(kind, id, apiURL, meta.etag, current);
}

}  // namespace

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
  std::string base = home.ok() ? *home : std::string();
  return filepath::Join({base, ".vq", "cache", "rulesets"});
}

Result<std::string> Read(std::string_view id) {
  VQ_TRY(CheckID(id));
  auto bytes = platform::FileSystem::Default().ReadFile(kText.path(id));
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
    if (e.is_dir() || !e.name.ends_with(kText.suffix)) continue;
    ids.push_back(e.name.substr(0, e.name.size() - kText.suffix.size()));
  }
  std::ranges::sort(ids);
  return ids;
}

Error Ensure(std::string_view id, std::string_view apiURL) {
  VQ_TRY(CheckID(id));
  bool usable = false;
  (void)Refresh(kText, id, apiURL, &usable);  // a failed revalidation keeps the copy in use
  return usable ? Error() : ErrUnavailable();
}

Error EnsureNames(std::string_view id, std::string_view apiURL) {
  bool usable = false;
  return Refresh(kNames, id, apiURL, &usable);
}

std::vector<std::string> ReadNames(std::string_view id) {
  if (!CheckID(id).ok()) return {};
  auto bytes = platform::FileSystem::Default().ReadFile(kNames.path(id));
  if (!bytes.ok()) return {};
  return DecodeNamesPayload(*bytes).value_or({});
}

}  // namespace vq::ruleset
