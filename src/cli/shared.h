// Small functions that several command handlers share: the project root of the working
// directory, the active ruleset and the API address of an environment. Thread-safe.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::cli {

// The error of every command that needs stored credentials when there are none.
inline constexpr char kNotLoggedIn[] = "not logged in. Run `vq login` first";

// Whether a prompt may go on: the --yes flag, or the answer read.
enum class Confirmed { kNo, kYes };

// Reads one line: only "y", in any case and with blanks around it, says yes; end of input is no.
bool readYes(std::istream& in);

// The absolute project root found from the working directory (the working directory itself when
// no root is above it); the root as found when it cannot be made absolute.
Result<std::string> currentProjectRoot();

// The ruleset of the stored credentials when they load and name one, else "5e-srd".
std::string effectiveRuleset();

// The API base address of an environment name, as the stored credentials map it.
std::string apiURLForEnv(std::string_view env);

}  // namespace vq::cli
