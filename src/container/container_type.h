// Container types: a folder is a campaign or a session when the front matter of its metadata.md
// holds a `type:` line naming one. Reading the type, and writing the line in place while keeping
// the rest of the file. Thread-safe as the file system is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::container {

using Type = std::string;

inline const Type kCampaign = "campaign";
inline const Type kSession = "session";

// The container types, in order: campaign, session.
const std::vector<Type>& Types();
// Their names, in order (for the validation of metadata.md files).
std::vector<std::string> TypeNames();

// The type `raw` names once trimmed and lower-cased; nothing for any other text.
std::optional<Type> ParseType(std::string_view raw);

// The type the front matter of dir/metadata.md declares by its first `type` line; nothing when
// the file is missing or unreadable, has no front matter or no such line, or names no type.
std::optional<Type> DeclaredType(const std::string& dir,
                                 platform::FileSystem& fs = platform::FileSystem::Default());
bool Is(const std::string& dir, const Type& t, platform::FileSystem& fs = platform::FileSystem::Default());

// Writes the `type:` line into dir/metadata.md (upsertType), creating the file when missing.
Error Declare(const std::string& dir, const Type& t,
              platform::FileSystem& fs = platform::FileSystem::Default());

// `content` with its front matter declaring `t`: every `type` line replaced, or one appended;
// a file without front matter gets a block of its own above the unchanged text.
std::string upsertType(std::string_view content, const Type& t);

}  // namespace vq::container
