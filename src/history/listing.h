// The two listings of `vq history`: one file's versions, newest first, and the files of a
// project (or folder) that have history. Pure formatting onto a stream; thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "history/time_text.h"
#include "protocol/history_wire.h"

namespace vq::history {

void PrintFileHistory(std::ostream& out, const std::string& path,
                      const std::vector<protocol::VersionEntry>& versions, bool deleted,
                      const TimeTexts& times = TimeTexts::Local());

void PrintProjectHistory(std::ostream& out, const std::string& label,
                         const std::vector<protocol::FileSummary>& files,
                         const TimeTexts& times = TimeTexts::Local());

}  // namespace vq::history
