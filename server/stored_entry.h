// How a client's file or folder becomes a live entry of a project: its row, the path it is
// stored under (Windows must be able to hold it), and the checks on the paths a request names.
// Functions over the caller's Session; thread-safety as the Session's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "server/client_path.h"
#include "server/storage.h"

namespace vq::server {

// The reason given for a file whose kind the service does not keep.
inline constexpr std::string_view kUnsupportedType = "unsupported file type";

// The hash a folder entry is stored with (of no content).
const std::string& FolderHash();

// A new live entry, with a fresh id, for this path.
FileRow NewFileRow(const std::string& project_id, const std::string& path);

// Checks every path first, so a bad request changes nothing.
Error CheckPaths(const std::vector<std::string>& paths, PathKind kind);

// The path a client's file is stored under: its own, or, when Windows cannot hold it, a safe
// spelling not used by another entry (a folder entry may join an existing folder), recorded in
// `renamed` so the client renames its copy.
Result<std::string> PortablePath(Session& s, const std::string& project_id, const std::string& path,
                                 std::vector<protocol::MoveItem>* renamed);

}  // namespace vq::server
