// The handlers of the authoring commands: `vq init`, `vq add-campaign`, `vq add-session` and
// `vq use`, over the scaffolding of the project area. Prompts read one line each from `in`.
// Thread-safe as the file system is.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "project/use.h"

namespace vq::cli {

// `wd` is the working directory in every handler.
Error RunInit(const std::string& wd, std::istream& in, std::ostream& out);
Error RunAddCampaign(const std::string& wd, const std::string& name, std::ostream& out);

enum class StdinKind { kPipe, kTerminal };
// `campaign` empty: asked for when standard input is a terminal.
Error RunAddSession(const std::string& wd, const std::string& campaign, int64_t number,
                    const std::string& title, StdinKind stdinKind, std::istream& in, std::ostream& out);

// `args`: the sources, then the destination session.
Error RunUse(const std::string& wd, const std::vector<std::string>& args, const std::string& rename,
             project::UseOverwrite overwrite, std::ostream& out);

// Lists the campaigns numbered from 1 and reads the choice: a number, a listed path, or nothing
// for the first. End of input chooses nothing and fails.
Result<std::string> promptForCampaign(const std::vector<std::string>& campaigns, std::istream& in,
                                      std::ostream& out);

}  // namespace vq::cli
