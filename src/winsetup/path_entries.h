// The user's PATH as Windows stores it: one text of folders separated by ";". Entries are
// compared the way Windows resolves them (quotes, trailing separators, slash direction and
// letter case do not matter), while every entry the user wrote keeps its exact bytes through an
// edit. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vq::winsetup {

// The comparable form of one PATH entry: trimmed, unquoted, without trailing separators (except
// a drive root's), backslashes only, lower case.
std::string normalizeEntry(std::string_view entry);

// Whether two folders are the same by normalizeEntry.
bool sameDir(std::string_view a, std::string_view b);

// Whether the PATH text `raw` lists `dir`.
bool HasPathEntry(std::string_view raw, std::string_view dir);

// `raw` with `dir` appended as given, and whether it changed (it does not when listed already).
std::pair<std::string, bool> EnsurePathEntry(std::string_view raw, std::string_view dir);

// `raw` without any entry naming `dir`, every other piece (empty ones too) kept byte for byte and
// in order; and whether it changed.
std::pair<std::string, bool> RemovePathEntry(std::string_view raw, std::string_view dir);

}  // namespace vq::winsetup
