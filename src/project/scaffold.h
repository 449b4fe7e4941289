// The project scaffold: the Library folder with its shelves (each with a metadata.md naming its
// icon and default type), the .vq folder, and the files generated for AI agents and sync
// (CLAUDE.md, AGENTS.md, .vqignore). Thread-safe as the file system is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::project {

// "Library" or "shared" in any case: the names a project keeps at its top for itself.
bool IsReservedTopLevel(std::string_view name);

// The root's existing folder named "Library" in any case (an older "library" is reused), else
// "Library".
std::string LibraryFolderName(const std::string& rootDir,
                              platform::FileSystem& fs = platform::FileSystem::Default());

// Creates the Library shelves (reusing folders that differ only in case), writes a metadata.md
// into each shelf that has none, and creates .vq. Returns the library folder's name.
Result<std::string> Scaffold(const std::string& rootDir,
                             platform::FileSystem& fs = platform::FileSystem::Default());

struct GeneratedFile {
  std::string RelPath;
  std::string Content;
  bool Exists = false;  // something of that name is already at the root
};

// CLAUDE.md, AGENTS.md and .vqignore, in that order.
std::vector<GeneratedFile> GeneratedFiles(const std::string& rootDir,
                                          platform::FileSystem& fs = platform::FileSystem::Default());
// Writes the file at the root (0644), replacing what is there: the caller asks first.
Error WriteGeneratedFile(const std::string& rootDir, const GeneratedFile& file,
                         platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::project
