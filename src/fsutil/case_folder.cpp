/*
 * Resolves a relative path one level at a time against what is on disk. Each level is looked up
 * with ExistingDirName, and either the spelling found or a newly made folder becomes the parent
 * for the next lookup.
 */
#include "fsutil/case_folder.h"

#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"

namespace vq::fsutil {

std::optional<std::string> ExistingDirName(const std::string& parent, std::string_view want,
                                           platform::FileSystem& fs) {
  auto entries = fs.ReadDir(parent);
  if (!entries.ok()) return std::nullopt;
  for (const platform::DirEntry& e : *entries) {
    // A file of the same name is passed over, so a later Mkdir of that name reports the clash.
    if (e.is_dir() && EqualFold(e.name, want)) return e.name;
  }
  return std::nullopt;
}

Result<std::string> MkdirAllPreservingCase(const std::string& root, std::string_view rel_path,
                                           platform::FileSystem& fs) {
  // Every level must name a folder inside the one before it; check them all before creating any.
  std::vector<std::string_view> segments;
  for (std::string_view rest = rel_path; !rest.empty();) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // The last segment has no slash; npos + 1 would wrap to 0, remove nothing and loop forever.
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (segment.empty()) continue;
    if (segment == "." || !filepath::IsLocal(segment)) {
      return Error::New("refusing folder name " + Quote(segment) + " in " + Quote(rel_path));
    }
    segments.push_back(segment);
  }

  std::string dir = root;
  std::string made;
  for (std::string_view segment : segments) {
    std::optional<std::string> existing = ExistingDirName(dir, segment, fs);
    std::string name = existing.value_or(std::string(segment));
    std::string path = filepath::Join(dir, name);
    if (!existing) {
      // Someone else may have made it since the listing; that is as good.
      if (Error err = fs.Mkdir(path, 0755); !err.ok() && !platform::IsDir(fs, path)) return err;
    }
    // Continuing from the on-disk spelling keeps the next listing inside the folder that was
    // reused.
    dir = std::move(path);
    if (!made.empty()) made.push_back('/');
    made += name;
  }
  return made;
}

}  // namespace vq::fsutil
