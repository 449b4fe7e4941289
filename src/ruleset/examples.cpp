/*
 * Looks up the built-in example documents by path, "<ruleset>/<name>.md", in the embedded file
 * list. Both functions scan that list from the start, and an unknown ruleset gives an error from
 * one and an empty list from the other.
 */
#include "ruleset/examples.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "ruleset/example_files.h"

namespace vq::ruleset {

namespace {

constexpr std::string_view kExtension = ".md";

}  // namespace

Result<std::string_view> EmbeddedExample(std::string_view ruleset, std::string_view name) {
  const std::string path = fmt::format("{}/{}{}", ruleset, name, kExtension);
  for (const EmbeddedFile& file : EmbeddedExampleFiles()) {
    if (file.path == path) return file.bytes;
  }
  return Errorf("no embedded example {}", Quote(path));
}

std::vector<std::string> EmbeddedExampleNames(std::string_view ruleset) {
  // The slash makes the prefix a whole folder name, so "5e" does not pick up "5e-srd/spell.md".
  const std::string folder = std::string(ruleset) + "/";
  std::vector<std::string> names;
  for (const EmbeddedFile& file : EmbeddedExampleFiles()) {
    if (!file.path.starts_with(folder)) continue;
    std::string_view rest = file.path.substr(folder.size());
    // Only the files of the folder itself, not of folders below it.
    if (rest.find('/') != std::string_view::npos || !rest.ends_with(kExtension)) continue;
    names.emplace_back(rest.substr(0, rest.size() - kExtension.size()));
  }
  // Path order is not name order: "a-b.md" sorts before "a.md", but "a" before "a-b".
  std::ranges::sort(names);
  return names;
}

}  // namespace vq::ruleset
