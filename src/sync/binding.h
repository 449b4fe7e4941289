// The project binding, .vq/project.json: the id of the service's project that this folder
// syncs with. A folder without a readable binding is unbound, and the next diff binds it.
// Thread-safe as the file system is; one pass reads and writes its project's binding at a time.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/json_decode.h"

namespace vq::sync {

struct binding {
  std::string ProjectID;  // "projectId"
};

void DecodeRecord(JsonDecoder& in, const Json& j, binding& b);

// <root>/.vq/project.json
std::string bindingPath(const std::string& root);

// The bound project id, or "" when the file is missing, unreadable or not a binding.
std::string LoadBinding(const std::string& root);

// Writes the binding (mode 0600, creating .vq with 0700). An empty id writes nothing.
Error SaveBinding(const std::string& root, const std::string& projectID);

// Deletes the binding and the manifest cache, so the folder syncs afresh as a new project; a
// file already gone is no error.
Error ForgetProject(const std::string& root);

}  // namespace vq::sync
