/*
 * Keeps a list on disk of the folders an install had to create, so that a later run can take them
 * away again. MakeAll looks for the missing folders before it creates them, since afterwards they
 * look like the user's own, and adds them to the record. RemoveEmpty reads that list back; the
 * record file is all that links the two.
 */
#include "winsetup/made_folders.h"

#include <algorithm>

#include "platform/path.h"

namespace vq::winsetup {

std::vector<std::string> MadeFolders::missingFolders(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string p = filepath::Clean(path); !platform::Exists(fs_, p); p = filepath::Dir(p)) {
    missing.push_back(p);
    // The root is its own parent, so the walk has to stop there even when it does not exist.
    if (filepath::Dir(p) == p) break;
  }
  return missing;
}

Error MadeFolders::MakeAll(const std::string& path, uint32_t perm) {
  std::vector<std::string> made = missingFolders(path);
  VQ_TRY(fs_.MkdirAll(path, perm));
  if (made.empty()) return {};
  // Looked up after the first MkdirAll, so a folder that both paths share is not listed twice.
  for (std::string& folder : missingFolders(filepath::Dir(record_))) made.push_back(std::move(folder));
  VQ_TRY(fs_.MkdirAll(filepath::Dir(record_), 0755));
  std::string text = fs_.ReadFile(record_).value_or("");
  for (const std::string& folder : made) text += folder + "\n";
  return fs_.WriteFile(record_, text, 0644);
}

void MadeFolders::RemoveEmpty() {
  // The record is deleted before any folder, because it may lie in one of them and would keep that
  // one from being empty.
  Result<std::string> text = fs_.ReadFile(record_);
  if (!text.ok()) return;
  (void)fs_.Remove(record_);
  std::vector<std::string> folders;
  for (std::string_view rest = *text; !rest.empty();) {
    std::size_t nl = rest.find('\n');
    if (!rest.substr(0, nl).empty()) folders.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  // Deepest first, so a folder made inside another made one goes before it.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    Result<std::vector<platform::DirEntry>> entries = fs_.ReadDir(folder);
    if (entries.ok() && entries->empty()) (void)fs_.Remove(folder);
  }
}

}  // namespace vq::winsetup
