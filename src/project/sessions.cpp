/*
 * Creates campaigns and their numbered sessions, and finds the campaigns of a project. What makes
 * a folder a campaign is its declared type, not its name or place: AddCampaign declares it,
 * AddSession insists on it, and the scan stops at it. AddCampaign ends by calling AddSession, so a
 * first session is built by the same code as later ones. Session numbers are stored nowhere else;
 * they are read back from the folder names each time.
 */
#include "project/sessions.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "container/container_type.h"
#include "platform/path.h"
#include "project/scaffold.h"

namespace vq::project {

namespace {

constexpr std::string_view kSessionPrefix = "session-";

// N of a folder named session-N, N written in decimal digits only.
std::optional<int64_t> sessionNumber(std::string_view name) {
  // The prefix is compared with case, so "Session-3" has no number here.
  if (!name.starts_with(kSessionPrefix)) return std::nullopt;
  std::string_view digits = name.substr(kSessionPrefix.size());
  // Testing each character keeps out signs and suffixes before ParseInt sees them: "session-12"
  // gives 12, while "session-", "session--3" and "session-2b" give nothing.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return ParseInt(digits);
}

// There is no check for an existing file here; AddCampaign has already refused a folder that
// exists.
Error writeNew(platform::FileSystem& fs, const std::string& rootDir, const std::string& rel,
               std::string_view content) {
  if (Error e = fs.WriteFile(filepath::Join(rootDir, filepath::FromSlash(rel)), content, 0644); !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to create {}", rel));
  }
  return Error();
}

// Walks depth first and appends to found. rel keeps forward slashes for the result, while dir is
// the same place in the platform's form; an empty rel means the root itself.
Error scanCampaigns(platform::FileSystem& fs, const std::string& rootDir, const std::string& rel,
                    std::vector<std::string>& found) {
  const std::string dir = rel.empty() ? rootDir : filepath::Join(rootDir, filepath::FromSlash(rel));
  VQ_ASSIGN_OR_RETURN(std::vector<platform::DirEntry> entries, fs.ReadDir(dir));
  for (const platform::DirEntry& e : entries) {
    // This holds at every depth, so a folder named "shared" deeper down is passed over too.
    if (!e.is_dir() || e.name.starts_with('.') || IsReservedTopLevel(e.name)) continue;
    const std::string childRel = rel.empty() ? e.name : rel + "/" + e.name;
    if (container::Is(filepath::Join(dir, e.name), container::kCampaign, fs)) {
      found.push_back(childRel);  // campaigns do not nest
      continue;
    }
    // One subfolder that cannot be listed ends the whole scan with its error.
    VQ_TRY(scanCampaigns(fs, rootDir, childRel, found));
  }
  return Error();
}

}  // namespace

Error AddCampaign(const std::string& rootDir, const std::string& name, platform::FileSystem& fs) {
  const std::string dir = filepath::Join(rootDir, name);
  // Lstat finds files and dangling links as well as folders, so whatever holds the name blocks it.
  if (fs.Lstat(dir).ok()) return Errorf("directory {} already exists", Quote(name));
  // Making party also makes the campaign folder and missing parents, so a name such as
  // "arcs/winter" works; the files below need that folder.
  if (Error e = fs.MkdirAll(filepath::Join(dir, "party"), 0755); !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to create {}/party", name));
  }
  // writeNew takes forward slashes and turns them back for the platform, so its error messages
  // read alike everywhere.
  const std::string rel = filepath::ToSlash(name);
  VQ_TRY(writeNew(fs, rootDir, rel + "/campaign-info.md", fmt::format("# {}\n\nA new campaign.\n", name)));
  VQ_TRY(writeNew(fs, rootDir, rel + "/campaign-state.md",
                  "# Campaign State\n\n## NPCs\n\n## Quests\n\n## Factions\n"));
  VQ_TRY(
      writeNew(fs, rootDir, rel + "/party-state.md",
               "# Party State\n\n## Level\n1\n\n## Gold\n0 gp\n\n## Notable Inventory\n\n## Conditions\n"));
  // Must come before AddSession, which refuses a folder not declared a campaign.
  VQ_TRY(container::Declare(dir, container::kCampaign, fs));
  return AddSession(rootDir, name, AddSessionOpts{1, ""}, fs).error();
}

Result<int64_t> nextSessionNumber(const std::string& campaignDir, platform::FileSystem& fs) {
  Result<std::vector<platform::DirEntry>> entries = fs.ReadDir(campaignDir);
  if (!entries.ok()) return Error::Wrap(entries.error(), "failed to read campaign directory");
  // Starting from 0 gives 1 for a campaign without sessions. Gaps are not filled: session-1 and
  // session-4 lead to 5.
  int64_t highest = 0;
  for (const platform::DirEntry& e : *entries) {
    // A plain file named session-9 does not raise the count.
    if (!e.is_dir()) continue;
    if (std::optional<int64_t> n = sessionNumber(e.name); n && *n > highest) highest = *n;
  }
  return highest + 1;
}

Result<std::string> AddSession(const std::string& rootDir, const std::string& campaign,
                               const AddSessionOpts& opts, platform::FileSystem& fs) {
  const std::string campaignDir = filepath::Join(rootDir, campaign);
  Result<platform::FileInfo> info = fs.Stat(campaignDir);
  if (!info.ok()) {
    return Error::Wrapping(info.error(), fmt::format("campaign {} not found at {}: {}", Quote(campaign),
                                                     campaignDir, info.error().message()));
  }
  if (!info->is_dir()) return Errorf("campaign {} is not a directory", Quote(campaign));
  // Without this check a mistyped path to some ordinary folder would gain a session.
  if (!container::Is(campaignDir, container::kCampaign, fs)) {
    return Errorf(
        "{} is not a campaign — its {} does not declare `type: campaign`\n"
        "       add `type: campaign` to it, or run `vq add-campaign {}` to create one",
        Quote(campaign), "metadata.md", campaign);
  }
  // A negative number would make a folder ("session--3") that no later numbering sees.
  if (opts.Number < 0) return Errorf("session number must be 1 or more (got {})", opts.Number);
  int64_t number = opts.Number;
  if (number == 0) {
    VQ_ASSIGN_OR_RETURN(number, nextSessionNumber(campaignDir, fs));
  }
  const std::string name = fmt::format("{}{}", kSessionPrefix, number);
  const std::string sessionDir = filepath::Join(campaignDir, name);
  // Needed for a chosen number as well: nextSessionNumber skips plain files, so a file named
  // session-5 beside a folder session-4 leads to 5 and is caught here.
  if (fs.Lstat(sessionDir).ok()) {
    return Errorf("session directory {} already exists in campaign {}", Quote(name), Quote(campaign));
  }
  // The paths are relative to the campaign folder, which keeps the error text short.
  for (const std::string& rel : {name, filepath::Join(name, "npcs"), filepath::Join(name, "scenes")}) {
    if (Error e = fs.MkdirAll(filepath::Join(campaignDir, rel), 0755); !e.ok()) {
      return Error::Wrap(e, fmt::format("failed to create {}", rel));
    }
  }
  // Number 3 with the title "The Vault" gives "Session 3: The Vault"; without a title there is no
  // colon.
  const std::string heading = opts.Title.empty() ? fmt::format("Session {}", number)
                                                 : fmt::format("Session {}: {}", number, opts.Title);
  const std::string sessionFile = filepath::Join(sessionDir, "session.md");
  if (Error e =
          fs.WriteFile(sessionFile, fmt::format("---\ntype: session-summary\n---\n\n# {}\n", heading), 0644);
      !e.ok()) {
    return Error::Wrap(e, fmt::format("failed to create {}", sessionFile));
  }
  // Declared last, so a folder whose session.md could not be written is not marked as a session.
  VQ_TRY(container::Declare(sessionDir, container::kSession, fs));
  return sessionDir;
}

Result<std::vector<std::string>> listCampaigns(const std::string& rootDir, platform::FileSystem& fs) {
  std::vector<std::string> found;
  if (Error e = scanCampaigns(fs, rootDir, "", found); !e.ok()) {
    return Error::Wrap(e, "failed to scan project for campaigns");
  }
  // Sorting the full paths makes the result independent of listing order. The comparison is by
  // bytes, so "Zeta" comes before "alpha".
  std::ranges::sort(found);
  return found;
}

}  // namespace vq::project
