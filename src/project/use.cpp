/*
 * Locates the source and session a user named, and copies a source into that session. The two
 * resolve functions try the paths of candidatePaths in order and return the first that fits;
 * UseFile expects paths already resolved that way. The category is read from the text of the
 * source path alone, so the disk is touched only when resolving and copying.
 */
#include "project/use.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "project/copy_file.h"

namespace vq::project {

namespace {

std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<std::string_view>& knownCategories() {
  static const std::vector<std::string_view> categories = {
      "npcs",      "pcs",   "scenes",      "items",       "spells",
      "abilities", "shops", "card-sheets", "coin-sheets", "artwork"};
  return categories;
}

std::vector<std::string> candidatePaths(const std::string& root, const std::string& wd,
                                        const std::string& arg) {
  if (filepath::IsAbs(arg)) return {arg};
  // The working directory comes first, so a nearby file wins over one at the same relative path
  // under the root.
  return {filepath::Join(wd, arg), filepath::Join(root, arg)};
}

Result<std::string> resolveSourcePath(const std::string& root, const std::string& wd, const std::string& arg,
                                      platform::FileSystem& fs) {
  const std::vector<std::string> candidates = candidatePaths(root, wd, arg);
  for (const std::string& c : candidates) {
    // A folder or a failed Stat does not end the search; the next candidate is still tried.
    if (Result<platform::FileInfo> info = fs.Stat(c); info.ok() && !info->is_dir()) return filepath::Clean(c);
  }
  return Errorf("source {} not found (tried {})", Quote(arg), joined(candidates));
}

Result<std::string> resolveSessionDir(const std::string& root, const std::string& wd, const std::string& arg,
                                      platform::FileSystem& fs) {
  const std::vector<std::string> candidates = candidatePaths(root, wd, arg);
  for (const std::string& c : candidates) {
    if (platform::IsDir(fs, c)) return filepath::Clean(c);
  }
  return Errorf("destination session {} not found (tried {})", Quote(arg), joined(candidates));
}

std::optional<std::string> categoryFromSource(const std::string& root, const std::string& source) {
  // Taking the path relative to the root keeps folders above the root from counting: a project in
  // /items/p does not turn all its files into items. If no relative path can be formed, the full
  // path is searched.
  Result<std::string> rel = filepath::Rel(root, source);
  const std::string path = filepath::ToSlash(rel.ok() ? *rel : source);
  // The folders of the path, innermost first; the last element is the file itself.
  std::size_t end = path.rfind('/');
  // In "Library/Spells/npcs/odd.md" end is 19 and start 14, so the folder is the 4 characters from
  // 15, "npcs", and Spells is never reached. The test for end above 0 stops at a leading slash,
  // where end - 1 would wrap around.
  while (end != std::string::npos && end > 0) {
    const std::size_t start = path.rfind('/', end - 1);
    const std::string_view folder = std::string_view(path).substr(
        start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    for (std::string_view category : knownCategories()) {
      if (EqualFold(folder, category)) return std::string(category);
    }
    end = start;
  }
  return std::nullopt;
}

Result<std::string> UseFile(const std::string& root, const std::string& sourceArg, const std::string& source,
                            const std::string& sessionDir, const std::string& rename, UseOverwrite overwrite,
                            platform::FileSystem& fs) {
  const std::optional<std::string> category = categoryFromSource(root, source);
  const std::string name = rename.empty() ? filepath::Base(source) : rename;
  // Without a category the middle part is empty and the file goes directly into the session
  // folder.
  const std::string target = filepath::Join({sessionDir, category.value_or(""), name});
  if (Error e = fs.MkdirAll(filepath::Dir(target), 0755); !e.ok()) {
    return Error::Wrap(e, "failed to create destination directory");
  }
  // Lstat looks at the entry itself, so even a link that points nowhere counts as existing and is
  // not replaced without force.
  if (fs.Lstat(target).ok() && overwrite == UseOverwrite::kRefuse) {
    return Errorf("destination {} already exists (use --force to overwrite)", Quote(target));
  }
  if (Error e = CopyFile(source, target, fs); !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to copy {}", sourceArg));
  }
  return target;
}

}  // namespace vq::project
