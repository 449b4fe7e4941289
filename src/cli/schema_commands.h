// The handlers of the `vq schema` group: list, dump, describe, example, ruleset and rulesets.
// Every one but `example` (and `ruleset` without a name) first makes sure the active ruleset is
// cached, downloading it once; after that they work offline. Run from the command's thread.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::cli {

Error RunSchemaList(std::ostream& out);
Error RunSchemaDump(const std::vector<std::string>& args, std::ostream& out);
// Without a type (and without --json) the user picks one from a numbered list read from `in`.
Error RunSchemaDescribe(const std::vector<std::string>& args, bool json, std::istream& in, std::ostream& out);
Error RunSchemaExample(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// Prints the active ruleset, or with a name makes that (cached) ruleset active in
// .vq/config.json of the working directory.
Error RunSchemaRuleset(const std::vector<std::string>& args, std::ostream& out);
Error RunSchemaRulesets(std::ostream& out);

}  // namespace vq::cli
