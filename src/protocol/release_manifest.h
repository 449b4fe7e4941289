// The release manifest ("latest.json") that self-update reads and tomekeep-server serves, its
// optional detached signature, and the resolution of the download addresses it names. Shared by
// the updater and tomekeep-server. Plain values; pure functions; thread-safe.
//
//   {"version": "v1.2.0",
//    "binaries": {"windows-amd64": {"url": "vq.exe", "sha256": "<lower-case hex>"}, ...}}
//
// The signature file beside it ("latest.json.sig") holds the lower-case hexadecimal Ed25519
// signature of the manifest's exact bytes (a line break after it is allowed). A signed manifest
// is served byte for byte, so its "url"s may be relative: they resolve against the manifest's
// own address.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::protocol {

// Path of the manifest below the website's (or a tomekeep-server's) address.
inline constexpr std::string_view kReleaseManifestPath = "/downloads/latest/latest.json";
inline constexpr std::string_view kReleaseManifestName = "latest.json";
inline constexpr std::string_view kReleaseSignatureName = "latest.json.sig";

struct ReleaseBinary {
  std::string URL;
  std::string SHA256;  // may be empty
};

struct ReleaseManifest {
  std::string Version;
  std::map<std::string, ReleaseBinary> Binaries;  // by platform key
};

// Decodes leniently: unknown keys are ignored, a value of the wrong type is an error.
Result<ReleaseManifest> ParseReleaseManifest(std::string_view text);

// The signature bytes of a signature file's text; nothing when it is not 64 bytes in hex.
std::optional<std::string> ParseReleaseSignature(std::string_view text);

// `ref` resolved against `base` (an absolute address naming a file): unchanged when it has a
// scheme, given the base's scheme when it starts with "//", the base's origin when it starts
// with "/", else the base's folder.
std::string ResolveReference(std::string_view base, std::string_view ref);

}  // namespace vq::protocol
