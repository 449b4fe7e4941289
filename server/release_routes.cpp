#include "server/release_routes.h"

#include <fmt/format.h>
#include <httplib.h>

#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "protocol/release_manifest.h"
#include "server/file_response.h"

namespace vq::server {

namespace {


void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Marshal(Json{{"error", message}}), "application/json");
}

// One plain, visible element of a path: nothing that could reach outside the folder.
bool ServableName(const std::string& name) {
  return !name.empty() && name[0] != '.' && filepath::Base(name) == name && filepath::IsLocal(name);
}

// Resolves every relative "url" of the "binaries" entries; leaves everything else as it is.
void ResolveBinaryUrls(Json& manifest, std::string_view manifest_url) {
  if (!manifest.is_object()) return;
  auto binaries = manifest.find("binaries");
  if (binaries == manifest.end() || !binaries->is_object()) return;
  for (auto& [key, entry] : binaries->items()) {
    if (!entry.is_object()) continue;
    auto url = entry.find("url");
    // An empty url means "nothing for this platform" to the updater, so it stays empty.
    if (url == entry.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) continue;
    *url = protocol::ResolveReference(manifest_url, url->get_ref<const std::string&>());
  }
}

void ServeManifest(const ReleaseRouteOptions& options, const std::string& path, const httplib::Request& req,
                   httplib::Response& res) {
  auto text = platform::FileSystem::Default().ReadFile(path);
  if (!text.ok()) return SendError(res, 500, "cannot read the release manifest: " + text.error().message());
  res.status = 200;
  // The manifest changes with each release; clients must not keep an old one.
  res.set_header("Cache-Control", "no-cache");
  if (platform::Exists(platform::FileSystem::Default(),
                       filepath::Join(options.dir, std::string(protocol::kReleaseSignatureName)))) {
    return res.set_content(*text, "application/json");
  }
  auto manifest = ParseJson(*text);
  if (!manifest.ok()) {
    std::string message =
        fmt::format("release manifest {} is not valid JSON: {}", path, manifest.error().message());
    if (options.log) options.log(message);
    return SendError(res, 500, message);
  }
  ResolveBinaryUrls(*manifest,
                    options.base_url(req) + std::string(protocol::kReleaseManifestPath));
  res.set_content(MarshalIndent(*manifest), "application/json");
}

}  // namespace

void RegisterReleaseRoutes(httplib::Server& svr, ReleaseRouteOptions options) {
  auto opts = std::make_shared<const ReleaseRouteOptions>(std::move(options));
  svr.Get(R"(/downloads/latest/([^/]+))", [opts](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!ServableName(name)) return SendError(res, 404, "not found");
    const std::string path = filepath::Join(opts->dir, name);
    auto info = platform::FileSystem::Default().Lstat(path);
    if (!info.ok() && !info.error().Is(ErrNotExist())) {
      return SendError(res, 500, fmt::format("cannot read {}: {}", Quote(name), info.error().message()));
    }
    // Symbolic links are refused outright: one could lead anywhere on the machine.
    if (!info.ok() || !info->is_regular() || info->hidden) return SendError(res, 404, "not found");
    if (name == protocol::kReleaseManifestName) return ServeManifest(*opts, path, req, res);
    if (!StreamFile(res, path, "application/octet-stream")) return SendError(res, 404, "not found");
  });
}

}  // namespace vq::server
