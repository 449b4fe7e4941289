// The folders a per-user install had to create (the install folder and, on Linux, standard
// folders such as ~/.local/bin or ~/.config/autostart when a fresh home lacks them), kept in a
// record file so that uninstall removes exactly those, once empty, and never a folder the user
// had before. Not thread-safe; one install or uninstall runs at a time.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::winsetup {

class MadeFolders {
 public:
  // `record` is the file listing the folders made, one absolute path per line.
  MadeFolders(platform::FileSystem& fs, std::string record) : fs_(fs), record_(std::move(record)) {}

  // Creates `path` and its missing parents (mode `perm`), recording each one created.
  Error MakeAll(const std::string& path, uint32_t perm);

  // Removes each recorded folder that is empty now, deepest first, then the record itself.
  // Folders that still hold something stay (and so do their parents); nothing here fails.
  void RemoveEmpty();

 private:
  std::vector<std::string> missingFolders(const std::string& path);

  platform::FileSystem& fs_;
  std::string record_;
};

}  // namespace vq::winsetup
