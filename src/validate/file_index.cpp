#include "validate/file_index.h"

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
  static const std::vector<std::string> kNone;
  auto it = byBasename.find(ToLower(name));
  return it == byBasename.end() ? kNone : it->second;
}

FileIndex BuildFileIndex(const std::string& rootDir, platform::FileSystem& fs) {
  FileIndex index;
  // Folders being listed, with the position reached in each: an explicit stack keeps deep trees
  // off the call stack and still visits entries in lexical, depth-first order.
  struct Open {
    std::string rel;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Open> stack;
  auto enter = [&](std::string rel) {
    std::string dir = rel.empty() ? rootDir : filepath::Join(rootDir, rel);
    auto entries = fs.ReadDir(dir);
    if (!entries.ok()) return;  // an unreadable folder is skipped
    stack.push_back(Open{std::move(rel), std::move(*entries), 0});
  };
  enter("");
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const platform::DirEntry& entry = top.entries[top.next++];
    std::string rel = top.rel.empty() ? entry.name : filepath::Join(top.rel, entry.name);
    if (entry.is_dir()) {
      if (!entry.name.starts_with('.')) enter(std::move(rel));  // invalidates `top`
    } else if (isIndexableExt(entry.name)) {
      index.byBasename[ToLower(entry.name)].push_back(std::move(rel));
    }
  }
  return index;
}

namespace {

constexpr int kNoRelativePath = 9999;

// Path elements are compared as the system compares names: without case on Windows.
bool sameElement(std::string_view a, std::string_view b) {
  return filepath::kSeparator == '\\' ? EqualFold(a, b) : a == b;
}

bool isSeparator(char c) { return c == '/' || c == filepath::kSeparator; }

std::vector<std::string_view> splitElements(std::string_view path) {
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    std::size_t i = 0;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i > 0) elements.push_back(path.substr(0, i));
    path.remove_prefix(i == path.size() ? i : i + 1);
  }
  return elements;
}

}  // namespace

int pathDistance(std::string_view fromDir, std::string_view target) {
  std::string base = filepath::Clean(fromDir);
  std::string targ = filepath::Clean(target);
  if (filepath::IsAbs(base) != filepath::IsAbs(targ)) return kNoRelativePath;
  if (sameElement(base, targ)) return 1;  // "."
  std::vector<std::string_view> b = base == "." ? std::vector<std::string_view>{} : splitElements(base);
  std::vector<std::string_view> t = splitElements(targ);
  std::size_t common = 0;
  while (common < b.size() && common < t.size() && sameElement(b[common], t[common])) ++common;
  // Climbing out of a base that itself climbs out has no answer.
  if (common < b.size() && b[common] == "..") return kNoRelativePath;
  return static_cast<int>((b.size() - common) + (t.size() - common));
}

std::string ClosestFile(std::string_view sourceFile, const std::vector<std::string>& candidates) {
  if (candidates.empty()) return "";
  if (candidates.size() == 1) return candidates.front();
  const std::string fromDir = filepath::Dir(sourceFile);
  const std::string* best = nullptr;
  int bestDistance = 0;
  for (const std::string& candidate : candidates) {
    int distance = pathDistance(fromDir, candidate);
    if (best == nullptr || distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  return *best;
}

}  // namespace vq::validate
