// Campaigns and sessions: a campaign is a folder declared `type: campaign` that starts with
// session-1; a session is a numbered folder session-N inside it with session.md, npcs/ and
// scenes/, declared `type: session`. Thread-safe as the file system is; two processes adding a
// session to one campaign at once may pick the same number, and the second then fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::project {

// Creates the campaign `name` (a path relative to rootDir): party/, campaign-info.md,
// campaign-state.md, party-state.md, its type, and session-1. Refuses a name already taken.
Error AddCampaign(const std::string& rootDir, const std::string& name,
                  platform::FileSystem& fs = platform::FileSystem::Default());

struct AddSessionOpts {
  int64_t Number = 0;  // 0: the next free number
  std::string Title;   // may be empty
};

// Creates session-N in the campaign (a path relative to rootDir) and returns its full path.
Result<std::string> AddSession(const std::string& rootDir, const std::string& campaign,
                               const AddSessionOpts& opts,
                               platform::FileSystem& fs = platform::FileSystem::Default());

// One more than the largest N of the campaign's subfolders named session-N; 1 when none.
Result<int64_t> nextSessionNumber(const std::string& campaignDir,
                                  platform::FileSystem& fs = platform::FileSystem::Default());

// The campaigns of the project, by their paths relative to the root with forward slashes, sorted.
// Folders whose names begin with "." and the reserved top-level names are not searched, nor
// the inside of a campaign.
Result<std::vector<std::string>> listCampaigns(const std::string& rootDir,
                                               platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::project
