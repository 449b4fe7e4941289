/*
 * Finds names and paths that would cause trouble on Windows and turns each problem into a
 * Diagnostic with a suggested rename. CheckPortability stats the target and passes names to
 * portabilityDiags, which wraps the issues from checkWindowsName and adds the length check for
 * files. During the walk it also groups the names by folder and lower-cased form, and
 * caseCollisionDiags reads those groups once the walk is over. Findings are appended to one
 * vector, so the order of the calls is the order of the report.
 */
#include "validate/portability.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/unicode.h"
#include "fsutil/portable_name.h"
#include "platform/path.h"
#include "validate/walk.h"

namespace vq::validate {

namespace {

std::string charPhrase(char c) {
  switch (c) {
    case ':':
      return "a colon";
    case '"':
      return "a double quote";
    case '|':
      return "a pipe";
    case '?':
      return "a question mark";
    case '*':
      return "an asterisk";
    case '\\':
      return "a backslash";
    default:
      return Quote(std::string(1, c));
  }
}

std::string renameTo(std::string_view name) { return "rename it to " + Quote(name); }

// The name's extension from its last "."; empty when it has none.
std::string_view lastExtension(std::string_view name) {
  // The search runs from the end: "nul.md" gives ".md" and "aux:x. " gives ". ". A leading dot
  // counts as well, so ".md" is all extension.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// `name` alone is checked against the Windows rules, while `path`, made relative to the root, is
// what gets reported and measured.
void portabilityDiags(const std::string& rootDir, const std::string& path, std::string_view name, bool isDir,
                      std::vector<Diagnostic>& out) {
  const std::string file = relToRoot(rootDir, path);
  for (nameIssue& issue : checkWindowsName(name)) {
    // The "vq mv" advice is for files only; a folder keeps the plain rename.
    if (!isDir && !issue.suggestion.empty())
      issue.suggestion += " — use \"vq mv\" so links to it are rewritten";
    out.push_back(
        Diagnostic{file, 0, issue.severity, std::move(issue.message), std::move(issue.suggestion), false});
  }
  // The budget is inclusive: 170 bytes pass, 171 give a warning. A folder is not measured itself,
  // but its length counts in the path of each file below it.
  if (!isDir && file.size() > maxRelPathBudget) {
    out.push_back(Diagnostic{
        file, 0, SeverityWarning,
        fmt::format(
            "path is {} characters, which leaves too little room under Windows' 260-character limit once "
            "the project root and the .vq-trash/<batch>/files/ prefix are added",
            file.size()),
        "shorten a folder or file name along this path, or flatten a level", false});
  }
}

// The names of one folder's entries by their lower-cased form.
using CaseGroups = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Needs complete groups, so it must run after the walk. The outer map keeps equal names in
// different folders apart, and the map order makes findings come by folder, then by lower-cased
// name.
void caseCollisionDiags(const std::string& rootDir, const CaseGroups& byParent,
                        std::vector<Diagnostic>& out) {
  for (const auto& [parent, groups] : byParent) {
    for (const auto& [lower, names] : groups) {
      if (names.size() < 2) continue;
      // The groups are const and hold names in walk order, so a copy is sorted. Byte order puts
      // capitals first: among "goblin.md", "Goblin.md" and "GOBLIN.md" the last becomes the
      // reference, and three names give two findings.
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      const std::string& reference = sorted.front();
      for (auto it = sorted.begin() + 1; it != sorted.end(); ++it) {
        out.push_back(Diagnostic{
            relToRoot(rootDir, filepath::Join(parent, *it)), 0, SeverityError,
            fmt::format(
                "{} differs from {} only in case — Windows and macOS treat them as one name, so one would "
                "overwrite the other",
                Quote(*it), Quote(reference)),
            fmt::format("rename {} so the two differ by more than case", Quote(*it)), false});
      }
    }
  }
}

}  // namespace

std::string describeChars(std::string_view chars) {
  std::vector<std::string> phrases;
  for (char c : chars) phrases.push_back(charPhrase(c));
  // Up to two phrases return early, so the loop below has at least three to join and a pair gets
  // no comma.
  if (phrases.size() <= 1) return phrases.empty() ? "" : phrases.front();
  if (phrases.size() == 2) return phrases[0] + " and " + phrases[1];
  std::string out;
  for (std::size_t i = 0; i + 1 < phrases.size(); ++i) out += phrases[i] + ", ";
  return out + "and " + phrases.back();
}

// The checks are independent and each looks at the original name, so one name can collect several
// issues with different renames: "aux:x. " gets "aux x" for its colon and "aux:x" for its ending.
std::vector<nameIssue> checkWindowsName(std::string_view name) {
  std::vector<nameIssue> issues;
  if (std::string reserved = fsutil::ReservedCharsIn(name); !reserved.empty()) {
    issues.push_back({fmt::format("{} contains {}, which Windows does not allow in a file or folder name",
                                  Quote(name), describeChars(reserved)),
                      renameTo(fsutil::SafeFileName(name))});
  }
  if (std::string controls = fsutil::ControlCharsIn(name); !controls.empty()) {
    issues.push_back(
        {fmt::format("{} contains control character(s) {}, which no filesystem should be asked to store",
                     Quote(name), controls),
         renameTo(fsutil::SafeFileName(name))});
  }
  if (fsutil::TrimmedName trimmed = fsutil::TrimmedForWindows(name); trimmed.changed) {
    issues.push_back(
        {fmt::format("{} ends in a dot or space, which Windows silently strips — the file would land "
                     "as {} and every later sync would see the original as missing",
                     Quote(name), Quote(trimmed.name)),
         renameTo(trimmed.name)});
  }
  if (std::optional<std::string> stem = fsutil::ReservedDeviceName(name)) {
    // Equality means the whole name is the device name, as in "NUL", and the issue keeps the
    // default severity, an error. "nul.md" only has the stem "nul", so it gets a warning, with the
    // suffix put before the extension: "nul-notes.md".
    if (*stem == name) {
      issues.push_back(
          {fmt::format("{} is a reserved Windows device name and cannot be used as a file or folder name",
                       Quote(name)),
           "rename it to something like " + Quote(std::string(name) + "-notes")});
    } else {
      issues.push_back(
          {fmt::format(
               "{} starts with the reserved Windows device name {} — Windows 11 allows this, Windows 10 and "
               "many tools do not",
               Quote(name), Quote(*stem)),
           "rename it to something like " + Quote(*stem + "-notes" + std::string(lastExtension(name))),
           SeverityWarning});
    }
  }
  return issues;
}

std::vector<Diagnostic> CheckPortability(const std::string& rootDir, const std::string& target,
                                         platform::FileSystem& fs) {
  std::vector<Diagnostic> out;
  Result<platform::FileInfo> info = fs.Stat(target);
  if (!info.ok()) return out;
  // A file target is judged even if its name begins with a dot, and it is not compared with its
  // siblings for case.
  if (!info->is_dir()) {
    portabilityDiags(rootDir, target, filepath::Base(target), false, out);
    return out;
  }
  // The project root's own name is not judged. Both paths are cleaned first so that the comparison
  // does not depend on how they were spelt.
  if (filepath::Clean(target) != filepath::Clean(rootDir)) {
    portabilityDiags(rootDir, target, filepath::Base(target), true, out);
  }
  CaseGroups byParent;
  WalkTree(target, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    // Must come before the name check and the grouping below: a skipped folder is neither reported
    // nor entered, and it cannot take part in a case collision.
    if (entry.is_dir() && (entry.name.starts_with('.') || entry.name == "node_modules"))
      return WalkStep::kSkip;
    if (!entry.is_dir() && entry.name.starts_with('.')) return WalkStep::kContinue;
    const std::string path = filepath::Join(target, rel);
    portabilityDiags(rootDir, path, entry.name, entry.is_dir(), out);
    // Keyed by the full parent path. The original spelling is stored beside the lower-cased key
    // because the messages quote it.
    byParent[filepath::Dir(path)][ToLower(entry.name)].push_back(entry.name);
    return WalkStep::kContinue;
  });
  caseCollisionDiags(rootDir, byParent, out);
  return out;
}

}  // namespace vq::validate
