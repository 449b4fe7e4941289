/*
 * Checks that a folder's manifest parses and names a version before signing it, so a failure up to
 * that point returns before the signature file is written.
 */
#include "server/release_signing.h"

#include "base/hex.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "protocol/release_manifest.h"

namespace vq::server {

Result<std::string> SignReleaseFolder(const std::string& dir, const std::string& private_key_pem) {
  auto& fs = platform::FileSystem::Default();
  const std::string manifest_path = filepath::Join(dir, std::string(protocol::kReleaseManifestName));
  VQ_ASSIGN_OR_RETURN(std::string manifest, fs.ReadFile(manifest_path));
  // The parsed form serves only as a check; the signature covers the text as read, since
  // re-serialized JSON could differ in its bytes.
  Result<protocol::ReleaseManifest> parsed = protocol::ParseReleaseManifest(manifest);
  if (!parsed.ok()) return Error::Wrap(parsed.error(), manifest_path + " is not a release manifest");
  if (parsed->Version.empty())
    return Errorf("{} is not a release manifest: it has no version", manifest_path);

  Result<platform::Ed25519Signature> signed_ = platform::Ed25519Sign(private_key_pem, manifest);
  if (!signed_.ok()) return Error::Wrap(signed_.error(), "cannot sign");
  const std::string sig_path = filepath::Join(dir, std::string(protocol::kReleaseSignatureName));
  // An Ed25519 signature's 64 bytes become 128 hex digits plus a line feed; if writing fails, no
  // public key is returned.
  VQ_TRY(fs.WriteFile(sig_path, HexEncode(signed_->signature) + "\n", 0644));
  return HexEncode(signed_->public_key);
}

}  // namespace vq::server
