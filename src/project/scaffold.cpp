/*
 * Lays out a project's fixed folders and supplies its generated files. Scaffold first settles how
 * the library folder is spelled, then makes the shelves beneath it and stops at the first failure.
 * A second run only fills in what is missing, since existing folders and metadata files are kept.
 * Listing the generated files and writing them are separate steps, so that a caller can act on
 * Exists in between.
 */
#include "project/scaffold.h"

#include <fmt/format.h>

#include <array>

#include "base/unicode.h"
#include "fsutil/case_folder.h"
#include "platform/path.h"
#include "project/scaffold_files.h"

namespace vq::project {

namespace {

constexpr std::string_view kLibrary = "Library";
// The same two names mark the root in root.cpp; a change here belongs there too.
constexpr std::array<std::string_view, 2> reservedTopLevel = {kLibrary, "shared"};

struct libraryShelf {
  std::string_view name, icon, defaultType;
};

constexpr std::array<libraryShelf, 7> libraryShelves = {{
    {"Abilities", "ability", "ability"},
    {"Battle Maps", "map", "battle-map"},
    {"Items", "item", "item"},
    {"NPCs", "users", "npc"},
    {"Portraits", "image", "portrait"},
    {"Scenes", "scene", "scene"},
    {"Spells", "spell", "spell"},
}};

// The generated files in the order init offers them.
constexpr std::array<std::string_view, 3> kGenerated = {"CLAUDE.md", "AGENTS.md", ".vqignore"};

// A path that is not embedded gives an empty view, not an error, so GeneratedFiles would offer
// that file with empty content.
std::string_view embedded(std::string_view path) {
  for (const EmbeddedFile& f : EmbeddedScaffoldFiles()) {
    if (f.path == path) return f.bytes;
  }
  return {};
}

}  // namespace

bool IsReservedTopLevel(std::string_view name) {
  for (std::string_view reserved : reservedTopLevel) {
    if (EqualFold(name, reserved)) return true;
  }
  return false;
}

std::string LibraryFolderName(const std::string& rootDir, platform::FileSystem& fs) {
  return fsutil::ExistingDirName(rootDir, kLibrary, fs).value_or(std::string(kLibrary));
}

Result<std::string> Scaffold(const std::string& rootDir, platform::FileSystem& fs) {
  const std::string library = LibraryFolderName(rootDir, fs);
  for (const libraryShelf& shelf : libraryShelves) {
    const std::string rel = fmt::format("{}/{}", library, shelf.name);
    Result<std::string> made = fsutil::MkdirAllPreservingCase(rootDir, rel, fs);
    if (!made.ok()) return Error::Wrap(made.error(), fmt::format("failed to create {}", rel));
    // Built from *made, which carries the spelling found on disk: with an existing library/npcs
    // the file belongs there, not under library/NPCs.
    const std::string metadata = filepath::Join(rootDir, filepath::FromSlash(*made + "/metadata.md"));
    // A shelf's own metadata.md may have been edited since: never touch it.
    if (fs.Lstat(metadata).ok()) continue;
    const std::string content =
        fmt::format("---\nicon: {}\ndefaultType: {}\n---\n", shelf.icon, shelf.defaultType);
    if (Error e = fs.WriteFile(metadata, content, 0644); !e.ok()) {
      return Error::Wrap(e, fmt::format("failed to write {}/metadata.md", *made));
    }
  }
  // The .vq folder is open to its owner only, and is made after the shelves, so a failed shelf
  // leaves it uncreated.
  VQ_TRY(fs.MkdirAll(filepath::Join(rootDir, ".vq"), 0700));
  return library;
}

std::vector<GeneratedFile> GeneratedFiles(const std::string& rootDir, platform::FileSystem& fs) {
  std::vector<GeneratedFile> files;
  for (std::string_view name : kGenerated) {
    // Lstat does not follow links, so even a link to nothing counts as existing.
    files.push_back(GeneratedFile{std::string(name), std::string(embedded(name)),
                                  fs.Lstat(filepath::Join(rootDir, name)).ok()});
  }
  return files;
}

Error WriteGeneratedFile(const std::string& rootDir, const GeneratedFile& file, platform::FileSystem& fs) {
  return fs.WriteFile(filepath::Join(rootDir, filepath::FromSlash(file.RelPath)), file.Content, 0644);
}

}  // namespace vq::project
