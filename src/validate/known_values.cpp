/*
 * Serves fixed lists of strings by reference. Each list is a function-local static, built on the
 * first call, which C++ does once even when threads race, and constant from then on. Callers can
 * therefore keep the reference without copying or locking.
 */
#include "validate/known_values.h"

#include <algorithm>

namespace vq::validate {

const std::vector<std::string>& folderIconKeyList() {
  static const std::vector<std::string> keys = {
      "users", "map",    "item",    "treasure", "spell", "ability", "feat",
      "scene", "fight",  "monster", "quest",    "note",  "book",    "message",
      "image", "upload", "castle",  "shield",   "crown", "flame",   "folder",
  };
  return keys;
}

const std::vector<std::string>& packageTypeList() {
  static const std::vector<std::string> types = {"image", "battle-map", "portrait", "overview-map"};
  return types;
}

// The comparison is exact, so "image" is an image type and "Image" is not.
bool isImageType(std::string_view type) { return contains(packageTypeList(), type); }

const std::vector<std::string>& themeIDList() {
  static const std::vector<std::string> ids = {"default", "classic-parchment"};
  return ids;
}

const std::vector<std::string>& containerTypeList() {
  static const std::vector<std::string> types = {"campaign", "session"};
  return types;
}

const std::vector<std::string>& menuFiles() {
  static const std::vector<std::string> menus = [] {
    std::vector<std::string> m = {"npcs/appearance", "npcs/manner",      "npcs/secrets", "npcs/quotes",
                                  "npcs/names",      "scenes/situation", "scenes/notes", "scenes/tone"};
    // Sorting here keeps the promised ascending order whatever order the entries are written in:
    // "npcs/names" moves ahead of "npcs/quotes" and "scenes/notes" ahead of "scenes/situation".
    std::sort(m.begin(), m.end());
    return m;
  }();
  return menus;
}

const std::vector<std::string>& BuiltInLayoutIDs() {
  static const std::vector<std::string> ids = {"spell-layout", "ability-layout", "item-layout"};
  return ids;
}

// A linear scan that needs no sorted list; an empty list gives false.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace vq::validate
