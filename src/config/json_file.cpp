#include "config/json_file.h"

#include "fsutil/atomic_write.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

Error WriteJsonFile(const std::string& path, const Json& doc) {
  VQ_TRY(platform::FileSystem::Default().MkdirAll(filepath::Dir(path), 0700));
  // Replaced whole: a reader (another vq, the tray) never sees half a registry or credentials,
  // and the new file gets mode 0600 whatever mode the old one had.
  return fsutil::writeFileAtomic(path, MarshalIndent(doc, HtmlEscape::kYes), 0600);
}

}  // namespace vq::config
