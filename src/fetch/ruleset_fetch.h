// The downloads that fill the per-user ruleset cache (ruleset/ruleset_cache.h) from the service:
// the ruleset text and its names payload, with ETag revalidation once a day. Kept apart from the
// cache's readers so that what only reads schemas links no HTTP client.
//
// Thread-safety: as the cache's; one command at a time per process.
#pragma once

#include <string_view>

#include "base/error.h"

namespace vq::fetch {

// Makes sure a sound copy of the ruleset text is cached, downloading it from apiURL when there
// is none and revalidating one older than a day (a failed revalidation keeps the copy). Fails
// only with ruleset::ErrUnavailable: nothing usable is cached and the download failed.
Error Ensure(std::string_view id, std::string_view apiURL);

// The same for the names payload; returns the download's error, if one was needed and failed.
Error EnsureNames(std::string_view id, std::string_view apiURL);

}  // namespace vq::fetch
