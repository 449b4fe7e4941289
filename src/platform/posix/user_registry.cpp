/*
 * Stands in for the Windows registry where there is none: reads, writes and the delete all fail
 * with the same error.
 */
#include "platform/user_registry.h"

namespace vq::platform {

namespace {

Error notSupported() { return Error::New("the Windows registry: not supported on this system"); }

}  // namespace

Result<UserPathValue> ReadUserPath() { return notSupported(); }
Error WriteUserPath(const UserPathValue&) { return notSupported(); }
// Has no way to report an error, so it does nothing.
void BroadcastEnvironmentChange() {}
Result<std::string> ReadRunValue(const std::string&) { return notSupported(); }
Error WriteRunValue(const std::string&, const std::string&) { return notSupported(); }
Error DeleteRunValue(const std::string&) { return notSupported(); }

}  // namespace vq::platform
