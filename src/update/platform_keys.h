// Which entries of the release manifest belong to the running program: the two programs are
// released together, and each knows its own entry and its companion's. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::update {

struct ManifestKeys {
  std::string own;
  std::string companion;       // "" when there is none
  std::string companion_file;  // the companion's file name beside this one
};

// For a build whose system and processor are `base` ("windows-amd64"), running as `exe_name`
// (compared without regard to letter case): the tray program (`tray_name`) owns base + "-app"
// and has vq (`cli_name`) for companion under `base`; vq the other way round; any other name
// owns `base` and has no companion.
ManifestKeys manifestKeys(std::string_view base, std::string_view exe_name, std::string_view cli_name,
                          std::string_view tray_name);

}  // namespace vq::update
