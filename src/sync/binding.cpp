/*
 * Keeps a folder's project id in a small JSON file: a failed read or decode gives an empty id, and
 * saving an empty id is a successful no-op, so handing an unbound result back to a save leaves an
 * existing binding in place.
 */
#include "sync/binding.h"

#include "config/json_file.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sync/manifest_cache.h"

namespace vq::sync {

void DecodeRecord(JsonDecoder& in, const Json& j, binding& b) {
  if (!in.BeginRecord(j, b)) return;
  in.Field(j, "projectId", b.ProjectID);
}

namespace {

// Removes `path`; a file already gone is success.
Error removeIfPresent(const std::string& path) {
  Error err = platform::FileSystem::Default().Remove(path);
  if (err.Is(ErrNotExist())) return Error();
  return err;
}

}  // namespace

std::string bindingPath(const std::string& root) { return filepath::Join({root, ".vq", "project.json"}); }

std::string LoadBinding(const std::string& root) {
  auto data = platform::FileSystem::Default().ReadFile(bindingPath(root));
  if (!data.ok()) return "";
  auto decoded = ParseJsonAs<binding>(*data);
  if (!decoded.ok()) return "";
  return decoded->ProjectID;
}

Error SaveBinding(const std::string& root, const std::string& projectID) {
  if (projectID.empty()) return Error();
  Json doc = Json::object();
  doc["projectId"] = projectID;
  return config::WriteJsonFile(bindingPath(root), doc);
}

Error ForgetProject(const std::string& root) {
  // Both removals run before either result is checked, so a binding that cannot be deleted does
  // not keep the cache file. If both fail, the binding's error is the one returned.
  Error binding_err = removeIfPresent(bindingPath(root));
  Error cache_err = removeIfPresent(manifestCachePath(root));
  return binding_err.ok() ? cache_err : binding_err;
}

}  // namespace vq::sync
