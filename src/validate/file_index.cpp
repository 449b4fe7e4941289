/*
 * Maps lower-cased file names to the root-relative paths that carry them, and picks among paths
 * that share a name. The map is filled from a folder walk or from a plain list of paths; both
 * routes end in FileIndex::add, and the list is sorted first so that both give the same order.
 * That order has an effect later: ClosestFile keeps the earlier of two equally near candidates.
 */
#include "validate/file_index.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "platform/path.h"

namespace vq::validate {

bool isIndexableExt(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kLinkable = {".md",  ".jpg",  ".jpeg", ".png",
                                                                ".gif", ".webp", ".svg",  ".pdf"};
  std::string ext = ToLower(filepath::Ext(name));
  for (std::string_view linkable : kLinkable) {
    if (ext == linkable) return true;
  }
  return false;
}

const std::vector<std::string>& FileIndex::Resolve(std::string_view name) const {
  // A miss must also return a reference that outlives the call, hence one shared empty vector. A
  // hit refers into the map and lives only as long as the index.
  static const std::vector<std::string> kNone;
  auto it = byBasename.find(ToLower(name));
  return it == byBasename.end() ? kNone : it->second;
}

void FileIndex::add(std::string rel) {
  // The key has to be taken before rel is moved from. "Maps/Old Mill.PNG" is stored whole under
  // "old mill.png".
  std::string key = ToLower(filepath::Base(rel));
  byBasename[std::move(key)].push_back(std::move(rel));
}

void WalkProjectFiles(
    const std::string& rootDir, platform::FileSystem& fs,
    const std::function<WalkStep(const std::string& rel, const platform::DirEntry&)>& visit) {
  WalkTree(rootDir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    // Folders are settled here and never reach visit. The dot test covers folders only, so a file
    // such as notes/.draft.md is still visited.
    if (entry.is_dir()) return entry.name.starts_with('.') ? WalkStep::kSkip : WalkStep::kContinue;
    return visit(rel, entry);
  });
}

FileIndex BuildFileIndex(const std::string& rootDir, platform::FileSystem& fs) {
  FileIndex index;
  WalkProjectFiles(rootDir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    if (isIndexableExt(entry.name)) index.add(rel);
    return WalkStep::kContinue;
  });
  return index;
}

namespace {

constexpr int kNoRelativePath = 9999;

// The views point into the text behind path, which must outlive them. Empty elements are kept
// ("a//b" gives "a", "", "b"), and the result has at least one element even for an empty path.
std::vector<std::string_view> splitSlashes(std::string_view path) {
  std::vector<std::string_view> elements;
  while (true) {
    std::size_t slash = path.find('/');
    elements.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return elements;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

FileIndex FileIndexFromPaths(std::vector<std::string> paths) {
  struct Entry {
    std::string slashed;
    std::vector<std::string_view> elements;
  };
  std::vector<Entry> files;
  files.reserve(paths.size());
  for (std::string& path : paths) {
    Entry e{filepath::ToSlash(path), {}};
    if (e.slashed.empty() || e.slashed.ends_with('/')) continue;  // a folder entry
    files.push_back(std::move(e));
  }
  std::vector<const Entry*> order;
  // Splitting waits until files is complete: moving an Entry can relocate the characters of a
  // short string and leave views into it dangling. The pointers in order rely on the same
  // stability.
  for (Entry& e : files) {
    e.elements = splitSlashes(e.slashed);
    bool hidden = std::any_of(e.elements.begin(), e.elements.end() - 1,
                              [](std::string_view folder) { return folder.starts_with('.'); });
    if (!hidden && isIndexableExt(e.elements.back())) order.push_back(&e);
  }
  // The walk lists each folder's entries by name, so its order compares element by element.
  std::sort(order.begin(), order.end(),
            [](const Entry* a, const Entry* b) { return a->elements < b->elements; });
  FileIndex index;
  for (const Entry* e : order) index.add(filepath::FromSlash(e->slashed));
  return index;
}

int pathDistance(std::string_view fromDir, std::string_view target) {
  auto rel = filepath::Rel(fromDir, target);
  if (!rel.ok()) return kNoRelativePath;
  // From "scenes" to "monsters/goblin.md" the path is "../monsters/goblin.md": two separators, so
  // 3.
  return static_cast<int>(std::count(rel->begin(), rel->end(), filepath::kSeparator)) + 1;
}

std::string ClosestFile(std::string_view sourceFile, const std::vector<std::string>& candidates) {
  if (candidates.empty()) return "";
  if (candidates.size() == 1) return candidates.front();
  const std::string fromDir = filepath::Dir(sourceFile);
  const std::string* best = nullptr;
  int bestDistance = 0;
  for (const std::string& candidate : candidates) {
    int distance = pathDistance(fromDir, candidate);
    // The null test admits the first candidate whatever its distance, so best is set after the
    // loop; the strict comparison keeps the earlier one on a tie.
    if (best == nullptr || distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  return *best;
}

}  // namespace vq::validate
