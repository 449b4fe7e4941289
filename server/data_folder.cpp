/*
 * Resolves the folder from the flag or the per-user default, then opens the service there; the
 * first failing step's error ends the chain.
 */
#include "server/data_folder.h"

#include "platform/env.h"
#include "platform/path.h"

namespace vq::server {

void AddDataFlag(cmdline::Command& cmd) {
  cmd.Flags().String(
      "data", "", "",
      "the service's data folder `DIR` (default: tomekeep-server in the per-user data folder)");
}

Result<std::string> DataFolder(const cmdline::Command& cmd) {
  VQ_ASSIGN_OR_RETURN(std::string data, cmd.GetString("data"));
  // An explicitly empty --data counts as not given.
  if (!data.empty()) return data;
  VQ_ASSIGN_OR_RETURN(std::string base, platform::UserDataDir());
  return filepath::Join(base, "tomekeep-server");
}

Error WithService(const cmdline::Command& cmd, const std::function<Error(SyncService&)>& work) {
  VQ_ASSIGN_OR_RETURN(std::string data, DataFolder(cmd));
  // Declared before the service, so it is destroyed after it.
  SystemClock clock;
  VQ_ASSIGN_OR_RETURN(auto service, SyncService::Open(data, clock));
  return work(*service);
}

}  // namespace vq::server
