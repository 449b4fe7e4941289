// The settings of the build: the version string and the service addresses.
#pragma once

namespace vq::version {

extern const char* const Version;            // "v0.0.7" unless the build says otherwise
extern const char* const APIURLProduction;   // https, contains "api."
extern const char* const APIURLStaging;      // https, contains "api."
extern const char* const APIURLDev;          // http on port 3000; TOMEKEEP_DEV_API overrides at run time
extern const char* const WebsiteURL;
// The lower-case hexadecimal Ed25519 key that release manifests must be signed with; "" when
// the build accepts unsigned ones.
extern const char* const ReleasePublicKey;

}  // namespace vq::version
