// The release download area, served from a folder of the operator's choosing (for exercising
// self-update against a local server):
//   GET /downloads/latest/latest.json  the folder's latest.json. Each "url" of its "binaries"
//       entries that is not an absolute address is answered resolved against the address the
//       request came to (http://<Host>/downloads/latest/<url>), so a manifest can name files
//       without knowing the server's port. A latest.json that is not JSON is a 500. A signed
//       manifest (latest.json.sig beside it) is served byte for byte instead, since any change
//       would break its signature; clients resolve its addresses themselves.
//   GET /downloads/latest/<name>       the plain file <name> of the folder, streamed. Only one
//       path element, never hidden (leading "."), never a symbolic link or a folder.
// Anything missing or refused is a 404 {"error": ...}. No API key is needed.
// Registered once while the server is set up; the handlers only read the folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace vq::server {

struct ReleaseRouteOptions {
  std::string dir;
  // The address clients reached this server at, for example "http://127.0.0.1:3000".
  std::function<std::string(const httplib::Request&)> base_url;
  // Told about a broken latest.json; may be empty.
  std::function<void(std::string_view)> log;
};

void RegisterReleaseRoutes(httplib::Server& svr, ReleaseRouteOptions options);

}  // namespace vq::server
