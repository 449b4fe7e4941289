// The handlers of `vq skill list` and `vq skill describe`: the built-in skills for AI agents.
// Thread-safe.
#pragma once

#include <ostream>
#include <string>

#include "base/result.h"

namespace vq::cli {

Error RunSkillList(std::ostream& out);
Error RunSkillDescribe(const std::string& name, std::ostream& out);

}  // namespace vq::cli
