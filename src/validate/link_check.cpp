/*
 * Checks the references of one parsed document and returns what does not resolve. Links and images
 * become paths below the document's folder and are looked up on disk, through the run's
 * LinkTargets when there is one. Wikilinks go to the file index first and to the process-wide
 * sourcebook names only when no file matches.
 */
#include "validate/link_check.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/link_path.h"
#include "validate/wikilink.h"

namespace vq::validate {

namespace {

// `mu` guards `names`, which holds lower-cased entries.
struct Sourcebook {
  std::shared_mutex mu;
  std::unordered_set<std::string> names;
};

Sourcebook& sourcebook() {
  static Sourcebook book;
  return book;
}

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// A lookup that fails for another reason, such as denied access, answers false, so it yields no
// finding.
bool lookedUpMissing(const std::string& path, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.Stat(path);
  return !info.ok() && info.error().Is(ErrNotExist());  // only a clear "not found" is missing
}

// A finding when the link destination names a file that does not exist beside the document.
void checkDest(const std::string& dest, std::string_view file, int line, const std::string& folder,
               platform::FileSystem& fs, LinkTargets* targets, std::vector<Diagnostic>& out) {
  // A bare fragment points into the document itself. An empty destination is let through and joins
  // to the document's own folder.
  if (dest.starts_with('#') || hasURLScheme(dest)) return;
  // The fragment is cut before decoding, so an escaped "#" in a file name is not taken for the
  // start of one. Without a "#" the whole destination is kept.
  std::string_view path = std::string_view(dest).substr(0, dest.find('#'));
  std::optional<std::string> decoded = decodeLinkPath(path);
  // A destination that cannot be decoded, such as "100%.md", is looked up as written.
  const std::string target = filepath::Join(folder, decoded ? *decoded : std::string(path));
  if (!(targets != nullptr ? targets->missing(target, fs) : lookedUpMissing(target, fs))) return;
  out.push_back(
      Diagnostic{std::string(file), line, SeverityError, "Link target not found: " + dest, "", false});
}

void checkWikilinks(std::string_view file, const std::vector<Wikilink>& wikilinks, const FileIndex& idx,
                    std::vector<Diagnostic>& out) {
  for (const Wikilink& link : wikilinks) {
    // One match is a resolved link and adds nothing; none is an error unless the sourcebook has
    // the name; several are a warning that lists the candidates.
    const std::vector<std::string>& matches = idx.Resolve(link.Target);
    if (matches.empty()) {
      if (inSourcebook(link.Target)) continue;
      out.push_back(Diagnostic{std::string(file), link.Line, SeverityError,
                               "Wikilink target not found: " + link.Raw, "", false});
    } else if (matches.size() > 1) {
      out.push_back(Diagnostic{
          std::string(file), link.Line, SeverityWarning,
          fmt::format("Ambiguous wikilink {} matches {} files", link.Raw, matches.size()),
          fmt::format("Matching files: {}. --fix resolves to the closest match.", fmt::join(matches, ", ")),
          true});
    }
  }
}

}  // namespace

void SetSourcebookNames(const std::vector<std::string>& names) {
  std::unordered_set<std::string> lowered;
  lowered.reserve(names.size());
  // Names are only lower-cased, with no extension added, so they must come with one: "Fireball.md"
  // is found by [[Fireball]], a plain "Fireball" is not.
  for (const std::string& name : names) lowered.insert(ToLower(name));
  Sourcebook& book = sourcebook();
  // Taken after the new set is complete, so readers wait only for the move.
  std::unique_lock lock(book.mu);
  book.names = std::move(lowered);
}

bool inSourcebook(std::string_view target) {
  Sourcebook& book = sourcebook();
  std::shared_lock lock(book.mu);
  if (book.names.empty()) return false;
  return book.names.contains(wikilinkTargetToFilename(TrimSpace(target), false));
}

bool hasURLScheme(std::string_view dest) {
  std::size_t colon = dest.find(':');
  // Rejects a colon at position 0 or 1, which covers ":x" and "C:/x.md", and also ensures that
  // `scheme[0]` exists below.
  if (colon == std::string_view::npos || colon < 2) return false;
  std::string_view scheme = dest.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return false;
  for (char c : scheme) {
    if (!isSchemeChar(c)) return false;
  }
  return true;
}

bool LinkTargets::missing(const std::string& path, platform::FileSystem& fs) {
  {
    std::shared_lock lock(mu_);
    if (auto it = missing_.find(path); it != missing_.end()) return it->second;
  }
  const bool gone = lookedUpMissing(path, fs);  // outside the lock: another thread may ask the same
  std::unique_lock lock(mu_);
  // If another thread stored an answer meanwhile, emplace leaves that one in place.
  missing_.emplace(path, gone);
  return gone;
}

std::vector<Diagnostic> CheckLinks(std::string_view file, const std::string& rootDir, const FileIndex* idx,
                                   const Document& doc, platform::FileSystem& fs, LinkTargets* targets) {
  std::vector<Diagnostic> out;
  // Relative destinations start from the folder holding the document, not from the project root.
  const std::string folder = filepath::Dir(filepath::Join(rootDir, file));
  for (const Link& link : doc.Links) checkDest(link.Dest, file, link.Line, folder, fs, targets, out);
  for (const Image& image : doc.Images) checkDest(image.Dest, file, image.Line, folder, fs, targets, out);
  if (idx != nullptr) checkWikilinks(file, doc.Wikilinks, *idx, out);
  return out;
}

}  // namespace vq::validate
