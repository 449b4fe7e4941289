/*
 * Answers the questions several command handlers share, falling back to a plain default where a
 * lookup fails.
 */
#include "cli/shared.h"

#include "base/unicode.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/path.h"
#include "project/root.h"

namespace vq::cli {

bool readYes(std::istream& in) {
  std::string line;
  // The read isn't checked because a failed one leaves the line empty, which isn't "y".
  std::getline(in, line);
  return ToLower(TrimSpace(line)) == "y";
}

Result<std::string> currentProjectRoot() {
  VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
  std::string root = project::FindRoot(wd);
  auto abs = filepath::Abs(root);
  return abs.ok() ? *abs : root;
}

std::string effectiveRuleset() {
  auto cfg = config::Load();
  // An empty ruleset name counts as unset, just like a failed load.
  if (cfg.ok() && !cfg->Ruleset.empty()) return cfg->Ruleset;
  return std::string(config::kDefaultRuleset);
}

std::string apiURLForEnv(std::string_view env) { return config::APIURLForEnv(env); }

}  // namespace vq::cli
