#include "config/json_file.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

Error WriteJsonFile(const std::string& path, const Json& doc) {
  auto& fs = platform::FileSystem::Default();
  VQ_TRY(fs.MkdirAll(filepath::Dir(path), 0700));
  VQ_TRY(fs.WriteFile(path, MarshalIndent(doc, HtmlEscape::kYes), 0600));
  // The file may have existed with a wider mode; credentials must stay private.
  return fs.Chmod(path, 0600);
}

}  // namespace vq::config
