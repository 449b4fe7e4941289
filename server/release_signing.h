// Signing a release folder, so that builds made with its public key (VQ_RELEASE_PUBLIC_KEY)
// install only what its owner published: the exact bytes of the folder's latest.json are signed
// with an Ed25519 private key and the signature is written beside it as latest.json.sig
// (protocol/release_manifest.h). The private key is read, used and never written anywhere.
// Thread-safe as the file system is.
#pragma once

#include <string>

#include "base/result.h"

namespace vq::server {

// Signs `dir`/latest.json with `private_key_pem` (as `openssl genpkey -algorithm ed25519` writes
// it) and returns the public key in lower-case hexadecimal. A latest.json that is no release
// manifest is refused, and so is a key that is no Ed25519 private key.
Result<std::string> SignReleaseFolder(const std::string& dir, const std::string& private_key_pem);

}  // namespace vq::server
