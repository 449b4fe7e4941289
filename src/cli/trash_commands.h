// The handlers of `vq trash list`, `vq trash restore` and `vq trash empty`: the local trash of
// the project at `rootDir` on the command line. None of them contacts the server. Thread-safe
// as the file system is.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/timestamp.h"
#include "cli/shared.h"

namespace vq::cli {

// "latest" becomes the id of the newest batch; anything else is returned as it is.
Result<std::string> resolveBatchID(const std::string& rootDir, std::string_view arg);

// Prints every batch, newest first, with its age at `now`.
Error RunTrashList(const std::string& rootDir, TimePoint now, std::ostream& out);

// `args`: the batch id (or "latest") and then the paths to restore, none meaning all.
Error RunTrashRestore(const std::string& rootDir, const std::vector<std::string>& args, std::ostream& out);

// Deletes the whole trash, first asking on `in` unless `confirmed`.
Error RunTrashEmpty(const std::string& rootDir, Confirmed confirmed, std::istream& in, std::ostream& out);

}  // namespace vq::cli
