#include "fetch/ruleset_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "httpx/client.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "ruleset/ruleset_cache.h"
#include "fsutil/atomic_write.h"

namespace vq::fetch {

using ruleset::CachedFile;
using ruleset::CheckID;
using ruleset::ErrUnavailable;
using ruleset::GetCacheSettings;
using ruleset::Meta;
using ruleset::NowUnix;
using ruleset::ReadMeta;
using ruleset::ReadSound;
using ruleset::refreshInterval;
using ruleset::RulesetNames;
using ruleset::RulesetText;

namespace {

constexpr uint32_t kFileMode = 0600;
constexpr uint32_t kDirMode = 0700;
constexpr size_t kFailureBodyLimit = 4096;

Error WriteAtomic(const std::string& path, std::string_view data) {
  VQ_TRY(platform::FileSystem::Default().MkdirAll(filepath::Dir(path), kDirMode));
  return fsutil::writeFileAtomic(path, data, kFileMode);
}

Error WriteMeta(const std::string& path, const Meta& meta) {
  Json j = Json::object();
  j["etag"] = meta.etag;
  j["fetchedUnix"] = meta.fetchedUnix;
  j["sha256"] = meta.sha256;
  return WriteAtomic(path, Marshal(j));
}

struct FetchResult {
  bool notModified = false;
  std::string body;
  std::string etag;
};

Result<FetchResult> Request(const CachedFile& kind, std::string_view id, std::string_view apiURL,
                            const std::string& etag) {
  // Rulesets are public: no API key, sync token or client kind goes with the request.
  httpx::Client client = httpx::NewClient(std::string(apiURL), "");
  client.Sleep = GetCacheSettings().sleep;
  const std::string url = &kind == &RulesetText() ? fmt::format("{}/api/rulesets/{}", apiURL, id)
                                                  : fmt::format("{}/api/common/{}/names", apiURL, id);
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
Error FetchAndStore(const CachedFile& kind, std::string_view id, std::string_view apiURL, const std::string& etag,
                    const std::optional<std::string>& current) {
  VQ_ASSIGN_OR_RETURN(FetchResult fetched, Request(kind, id, apiURL, etag));
  if (fetched.notModified) {
    if (!current) return Errorf("ruleset {}{}: not modified, but nothing is cached", Quote(id), kind.what);
    return WriteMeta(kind.meta_path(id), Meta{etag, NowUnix(), platform::Sha256Hex(*current)});
  }
  Error unusable = kind.check(fetched.body);
  if (!unusable.ok()) return Error::Wrap(unusable, fmt::format("ruleset {}{}", Quote(id), kind.what));
  VQ_TRY(WriteAtomic(kind.path(id), fetched.body));
  return WriteMeta(kind.meta_path(id), Meta{fetched.etag, NowUnix(), platform::Sha256Hex(fetched.body)});
}

// Keeps one cached file fresh: a sound copy is revalidated once it is older than a day (the
// outcome is returned, and leaves the copy as it was when it failed); without a sound copy it
// is downloaded afresh, with no ETag.
Error Refresh(const CachedFile& kind, std::string_view id, std::string_view apiURL, bool* usable) {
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

Error Ensure(std::string_view id, std::string_view apiURL) {
  VQ_TRY(CheckID(id));
  bool usable = false;
  (void)Refresh(RulesetText(), id, apiURL, &usable);  // a failed revalidation keeps the copy in use
  return usable ? Error() : ErrUnavailable();
}

Error EnsureNames(std::string_view id, std::string_view apiURL) {
  bool usable = false;
  return Refresh(RulesetNames(), id, apiURL, &usable);
}

}  // namespace vq::fetch
