/*
 * Fills the version, address and key constants from macros that must be defined as string literals
 * at compile time.
 */
#include "version/version.h"

namespace vq::version {

const char* const Version = VQ_VERSION;
const char* const APIURLProduction = VQ_API_URL_PRODUCTION;
const char* const APIURLStaging = VQ_API_URL_STAGING;
const char* const APIURLDev = VQ_API_URL_DEV;
const char* const WebsiteURL = VQ_WEBSITE_URL;
const char* const ReleasePublicKey = VQ_RELEASE_PUBLIC_KEY;

}  // namespace vq::version
