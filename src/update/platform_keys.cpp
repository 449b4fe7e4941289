/*
 * Chooses the entries by testing the running name against tray_name, then cli_name, and falls back
 * to base alone.
 */
#include "update/platform_keys.h"

#include "base/unicode.h"

namespace vq::update {

ManifestKeys manifestKeys(std::string_view base, std::string_view exe_name, std::string_view cli_name,
                          std::string_view tray_name) {
  const std::string app = std::string(base) + "-app";
  if (EqualFold(exe_name, tray_name)) return {app, std::string(base), std::string(cli_name)};
  // Reached only when tray_name did not match, so tray_name wins if both names are equal.
  if (EqualFold(exe_name, cli_name)) return {std::string(base), app, std::string(tray_name)};
  return {std::string(base), "", ""};
}

}  // namespace vq::update
