/*
 * Walks a folder tree depth first and lets a visitor steer it. A folder is visited before it is
 * listed, so the visitor can keep it from being read at all. markdownFiles collects its paths
 * through this walk.
 */
#include "validate/walk.h"

#include <utility>
#include <vector>

#include "platform/path.h"

namespace vq::validate {

void WalkTree(const std::string& dir, platform::FileSystem& fs, const WalkVisitor& visit) {
  // Folders being listed, with the position reached in each.
  struct Open {
    std::string rel;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Open> stack;
  auto enter = [&](std::string rel) {
    auto entries = fs.ReadDir(rel.empty() ? dir : filepath::Join(dir, rel));
    if (!entries.ok()) return;  // an unreadable folder is skipped
    stack.push_back(Open{std::move(rel), std::move(*entries), 0});
  };
  // The empty path stands for `dir`; if it can't be read, the stack stays empty and nothing is
  // visited.
  enter("");
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The position advances before the visit, so the parent resumes at the following entry once a
    // subfolder's listing is popped.
    const platform::DirEntry& entry = top.entries[top.next++];
    std::string rel = top.rel.empty() ? entry.name : filepath::Join(top.rel, entry.name);
    WalkStep step = visit(rel, entry);
    if (step == WalkStep::kStop) return;
    if (step == WalkStep::kContinue && entry.is_dir()) enter(std::move(rel));  // invalidates `top`
  }
}

std::vector<std::string> markdownFiles(const std::string& dir, platform::FileSystem& fs) {
  std::vector<std::string> files;
  WalkTree(dir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    // Only folders are passed over for a leading dot: a file named .notes.md is still collected.
    if (entry.is_dir()) return entry.name.starts_with('.') ? WalkStep::kSkip : WalkStep::kContinue;
    if (entry.name.ends_with(".md")) files.push_back(filepath::Join(dir, rel));
    return WalkStep::kContinue;
  });
  return files;
}

std::string relToRoot(const std::string& rootDir, const std::string& path) {
  Result<std::string> rel = filepath::Rel(rootDir, path);
  return rel.ok() ? *rel : path;
}

}  // namespace vq::validate
