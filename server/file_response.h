// StreamFile: answers a request with the bytes of a file, read piece by piece as the client
// takes them, so a large file is never held in memory.
// Stateless; each answer owns its open file.
#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace vq::server {

// Sets `res` to stream the file at `path` with status 200; returns false, leaving `res`
// untouched, when the file cannot be opened.
bool StreamFile(httplib::Response& res, const std::string& path, const std::string& content_type);

}  // namespace vq::server
