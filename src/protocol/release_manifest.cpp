/*
 * Reads a release manifest and its signature text, and resolves the addresses a manifest names.
 * Manifest fields go through one JsonDecoder, which keeps any mismatch until it is checked once
 * after the last read. The functions share no state and do not call each other, so "url" values
 * come out of parsing exactly as written, and resolving them is a separate step.
 */
#include "protocol/release_manifest.h"

#include "base/hex.h"
#include "base/json_decode.h"
#include "base/json_fields.h"
#include "base/unicode.h"

namespace vq::protocol {

VQ_JSON_FIELDS(ReleaseBinary, Field("url", &ReleaseBinary::URL), Field("sha256", &ReleaseBinary::SHA256))

namespace {

bool HasScheme(std::string_view ref) {
  size_t colon = ref.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(ref[0])) return false;
  for (char c : ref.substr(1, colon - 1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

Result<ReleaseManifest> ParseReleaseManifest(std::string_view text) {
  VQ_ASSIGN_OR_RETURN(Json doc, ParseJson(text));
  ReleaseManifest out;
  JsonDecoder in;
  // False without an error is not a failure: the caller gets a manifest with no version and no
  // binaries.
  if (!in.BeginRecord(doc, out)) {
    if (!in.ok()) return in.error();
    return out;
  }
  in.Field(doc, "version", out.Version);
  if (auto it = doc.find("binaries"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) {
      in.Mismatch("object", *it);
    } else {
      for (const auto& [key, entry] : it->items()) in.Field(*it, key, out.Binaries[key]);
    }
  }
  if (!in.ok()) return in.error();
  return out;
}

std::optional<std::string> ParseReleaseSignature(std::string_view text) {
  std::optional<std::string> bytes = HexDecode(TrimSpace(text));
  // 128 hex digits decode to the 64 bytes of an Ed25519 signature.
  if (!bytes || bytes->size() != 64) return std::nullopt;
  return bytes;
}

std::string ResolveReference(std::string_view base, std::string_view ref) {
  if (ref.empty() || HasScheme(ref)) return std::string(ref);
  size_t scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(ref);
  if (ref.substr(0, 2) == "//") return std::string(base.substr(0, scheme_end + 1)) + std::string(ref);
  size_t path_start = base.find('/', scheme_end + 3);
  std::string_view origin = base.substr(0, path_start);
  if (ref[0] == '/') return std::string(origin) + std::string(ref);
  if (path_start == std::string_view::npos) return std::string(origin) + "/" + std::string(ref);
  return std::string(base.substr(0, base.rfind('/') + 1)) + std::string(ref);
}

}  // namespace vq::protocol
