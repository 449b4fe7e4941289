// Link checking: every Markdown link, image and wikilink of a document whose content type asks
// for it must resolve. Links and images are looked up on the file system relative to the
// document; wikilinks by file name in the project's FileIndex, where several matches make an
// ambiguous (auto-fixable) reference. Wikilinks naming an entry of the ruleset's sourcebook count
// as resolved though no file exists.
//
// Thread-safety: the sourcebook names are process-wide, replaced whole by SetSourcebookNames
// under an exclusive lock and read under a shared one, so CheckLinks may run on many threads.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"
#include "validate/diagnostic.h"
#include "validate/document.h"
#include "validate/file_index.h"

namespace vq::validate {

// Installs `names`, lower-cased, as the sourcebook set (replacing any earlier one).
void SetSourcebookNames(const std::vector<std::string>& names);

// Whether the wikilink target names a sourcebook entry: false while the set is empty; otherwise
// the target, trimmed and lower-cased, with ".md" added when its last element has no extension.
bool inSourcebook(std::string_view target);

// Whether `dest` starts with a URL scheme ("https:", "mailto:", "ftp:"...): letters, digits,
// "+", "-" or "." after a first letter, at least two characters, then ":". Such a link leaves
// the project and is never a missing file; a one-letter "scheme" is a Windows drive.
bool hasURLScheme(std::string_view dest);

// What the link checks of one run learn about link targets: whether a path (joined and cleaned)
// was found missing. A file that many documents link to is looked up once. Meant for one run,
// over which the project is taken to stand still. Thread-safe.
class LinkTargets {
 public:
  // Whether the file system answers "not found" for `path`; any other answer counts as present.
  bool missing(const std::string& path, platform::FileSystem& fs);

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, bool> missing_;
};

// The findings for the parsed document `doc` of the root-relative `file`: its links, then its
// images, then (when `idx` is given) its wikilinks, each kind in document order. `targets`, when
// given, answers for link targets already looked up by the run.
std::vector<Diagnostic> CheckLinks(std::string_view file, const std::string& rootDir, const FileIndex* idx,
                                   const Document& doc,
                                   platform::FileSystem& fs = platform::FileSystem::Default(),
                                   LinkTargets* targets = nullptr);

}  // namespace vq::validate
