// The fixed lists of values the online service and its web application act on: folder icons,
// image types, themes, container types, the menus it reads and the built-in card layouts.
// Validation reports values outside them. Constant data; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::validate {

// Folder icon keys in their stored order (users, map, item, ...).
const std::vector<std::string>& folderIconKeyList();

// The types of image files and image folders, in order: image, battle-map, portrait, overview-map.
// They are never document types.
const std::vector<std::string>& packageTypeList();
bool isImageType(std::string_view type);

// Theme ids in order: default, classic-parchment.
const std::vector<std::string>& themeIDList();

// The folder container types in order: campaign, session.
const std::vector<std::string>& containerTypeList();

// The menu files the service reads, as paths under menus/ without ".md", sorted ascending.
const std::vector<std::string>& menuFiles();

// The card layout ids every project has: spell-layout, ability-layout, item-layout.
const std::vector<std::string>& BuiltInLayoutIDs();

// Whether `value` is one of `list`.
bool contains(const std::vector<std::string>& list, std::string_view value);

}  // namespace vq::validate
