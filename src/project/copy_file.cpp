/*
 * Reads the whole source into memory before writing, so a source that is missing, a folder or
 * unreadable is reported while the destination is still untouched.
 */
#include "project/copy_file.h"

#include "base/text.h"

namespace vq::project {

Error CopyFile(const std::string& src, const std::string& dst, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.Stat(src);
  if (!info.ok())
    return Error::Wrap(info.error(), info.error().Is(ErrNotExist()) ? "open source" : "stat source");
  if (info->is_dir()) return Errorf("source {} is a directory", Quote(src));
  Result<std::string> data = fs.ReadFile(src);
  if (!data.ok()) return Error::Wrap(data.error(), "open source");
  // Only the nine permission bits pass: 0100644 & 0777 is 0644.
  if (Error e = fs.WriteFile(dst, *data, info->mode & 0777); !e.ok())
    return Error::Wrap(e, "create destination");
  return Error();
}

}  // namespace vq::project
