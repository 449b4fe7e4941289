// The settings of the build: the version string and the service addresses.
#pragma once

namespace vq::version {

extern const char* const Version;            // "v0.0.7" unless the build says otherwise
extern const char* const APIURLProduction;   // https, contains "api."
extern const char* const APIURLStaging;      // https, contains "api."
extern const char* const APIURLDev;          // http on port 3000; TOMEKEEP_DEV_API overrides at run time
extern const char* const WebsiteURL;

}  // namespace vq::version
