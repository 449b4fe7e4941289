// The dry run of a sync pass (`vq sync --dry-run`): the pass's scan, diff and planning, and a
// listing of what the pass would push, pull, rename, merge and put in the trash. It changes
// nothing, locally or on the server: the diff asks for no lock, and no cache, binding or record
// is written. Thread-safe as the file system is.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sync/client.h"
#include "sync/pass_plan.h"

namespace vq::sync {

Error PreviewRun(const std::string& rootDir, std::string_view projectName, const Client& client, std::ostream& out);

// Prints `plan` as the dry run shows it.
void describePlan(const PassPlan& plan, std::ostream& out);

}  // namespace vq::sync
