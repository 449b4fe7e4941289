/*
 * Exercises the release download routes over real HTTP: each test fills a temporary folder, starts
 * a server on it and checks what a client receives. Together they cover a manifest with its
 * addresses resolved, a signed one left untouched, names that must be refused, a manifest that
 * does not parse, and a server with no folder set. The folder is filled before the server starts,
 * though the handlers read it afresh on each request.
 */
#include "server/release_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "httpx/http_client.h"
#include "platform/crypto.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using testing::TempDir;
using testing::TestServer;
using testing::TestServerOptions;

// A failed send is recorded as a test failure and yields a default Response, so the caller's own
// checks still run instead of dereferencing an error.
httpx::Response Get(const std::string& url) {
  static const httpx::HttpClient http;
  httpx::Request req;
  req.url = url;
  auto res = http.Send(req);
  EXPECT_OK(res);
  return res.ok() ? std::move(*res) : httpx::Response{};
}

// A release folder inside a parent that also holds a file the server must never hand out.
struct ReleaseFolder {
  TempDir root;
  // Built from `root`, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string dir = root.Mkdir("releases");
  std::string binary;

  // Since 7 and 256 share no factor, i * 7 % 256 passes through all 256 values before repeating:
  // 0, 7, 14 and so on to 252, then 3. The secret file is written beside the releases folder, one
  // ".." away from it.
  ReleaseFolder() {
    // Larger than one streamed piece, with every byte value.
    for (int i = 0; i < 200'000; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
    root.Write("releases/vq.exe", binary);
    root.Write("releases/.hidden", "hidden");
    root.Write("releases/sub/inner.exe", "inner");
    root.Write("secret.txt", "secret");
  }
};

Result<std::unique_ptr<TestServer>> StartWithReleases(const std::string& dir) {
  TestServerOptions options;
  options.http.releases_dir = dir;
  return TestServer::Start(std::move(options));
}

// The three entries take the three ways through the address rewriting: a relative url is resolved,
// an absolute one is kept and an empty one stays empty.
TEST(ReleaseRoutes, ManifestNamesFilesThatDownloadByteForByte) {
  ReleaseFolder folder;
  const std::string sha = platform::Sha256Hex(folder.binary);
  folder.root.Write("releases/latest.json",
                    Marshal(Json{
                        {"version", "v1.4.0"},
                        {"binaries",
                         {{"windows-amd64", {{"url", "vq.exe"}, {"sha256", sha}}},
                          {"windows-amd64-app", {{"url", "https://example.com/T.exe"}}},
                          {"linux-amd64", {{"url", ""}}}}},
                    }));
  auto ts = StartWithReleases(folder.dir);
  ASSERT_OK(ts);

  httpx::Response res = Get((*ts)->base_url() + "/downloads/latest/latest.json");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Get("Content-Type"), "application/json");
  auto manifest = ParseJson(res.body);
  ASSERT_OK(manifest);
  const Json want = {
      {"version", "v1.4.0"},
      {"binaries",
       {{"windows-amd64", {{"url", (*ts)->base_url() + "/downloads/latest/vq.exe"}, {"sha256", sha}}},
        {"windows-amd64-app", {{"url", "https://example.com/T.exe"}}},
        {"linux-amd64", {{"url", ""}}}}},
  };
  // Compared as parsed JSON, because the server writes the manifest out again and its spacing may
  // differ from the file's.
  EXPECT_EQ(*manifest, want) << res.body;

  // Follows the address from the answer itself, which proves that the resolved url leads back to
  // the binary.
  httpx::Response file = Get((*manifest)["binaries"]["windows-amd64"]["url"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(file.body.size(), folder.binary.size());
  EXPECT_EQ(platform::Sha256Hex(file.body), sha);
}

TEST(ReleaseRoutes, ASignedManifestIsServedByteForByteWithItsSignature) {
  ReleaseFolder folder;
  // The relative url matters: without the signature file the server would resolve it, and the
  // comparison of bodies below would fail.
  const std::string text = "{\"version\":\"v1.4.0\",\"binaries\":{\"windows-amd64\":{\"url\":\"vq.exe\"}}}";
  folder.root.Write("releases/latest.json", text);
  // The content need not be a valid signature, as the route only looks whether the file exists;
  // its bytes are compared again when it is downloaded.
  folder.root.Write("releases/latest.json.sig", std::string(128, 'a') + "\n");
  auto ts = StartWithReleases(folder.dir);
  ASSERT_OK(ts);
  httpx::Response res = Get((*ts)->base_url() + "/downloads/latest/latest.json");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, text) << "not rewritten: that would break the signature";
  httpx::Response sig = Get((*ts)->base_url() + "/downloads/latest/latest.json.sig");
  EXPECT_EQ(sig.status, 200);
  EXPECT_EQ(sig.body, std::string(128, 'a') + "\n");
}

TEST(ReleaseRoutes, RefusesEverythingOutsideThePlainFilesOfTheFolder) {
  ReleaseFolder folder;
  std::error_code ec;
  // With `ec` given, a failure does not throw. Where links cannot be created, the test goes on and
  // the last path is a 404 as a missing file.
  std::filesystem::create_symlink(folder.root.Path("secret.txt"), folder.root.Path("releases/link"), ec);
  auto ts = StartWithReleases(folder.dir);
  ASSERT_OK(ts);
  // The paths try plain and percent-encoded separators and dots, a hidden file, a folder, a file
  // below it, a missing name and a link. A literal second slash does not fit the route's single
  // path element, so that request never reaches the handler.
  for (const char* path : {
           "/downloads/latest/..%2Fsecret.txt",
           "/downloads/latest/%2e%2e%2fsecret.txt",
           "/downloads/latest/%2E%2E",
           "/downloads/latest/.hidden",
           "/downloads/latest/sub",
           "/downloads/latest/sub/inner.exe",
           "/downloads/latest/sub%2Finner.exe",
           "/downloads/latest/missing.exe",
           "/downloads/latest/latest.json",  // this folder has none
           "/downloads/latest/link",
       }) {
    httpx::Response res = Get((*ts)->base_url() + path);
    EXPECT_EQ(res.status, 404) << path;
    // The word is both the outside file's content and part of its name, so an answer that merely
    // echoed the requested path would fail too.
    EXPECT_EQ(res.body.find("secret"), std::string::npos) << path;
  }
}

TEST(ReleaseRoutes, BrokenManifestIsAServerError) {
  ReleaseFolder folder;
  // The text breaks off after the comma, so reading the file succeeds and parsing fails, which
  // gives a 500 rather than a 404.
  folder.root.Write("releases/latest.json", "{\"version\": \"1.0\",");
  auto ts = StartWithReleases(folder.dir);
  ASSERT_OK(ts);
  httpx::Response res = Get((*ts)->base_url() + "/downloads/latest/latest.json");
  EXPECT_EQ(res.status, 500);
  auto body = ParseJson(res.body);
  ASSERT_OK(body);
  EXPECT_NE((*body)["error"].get<std::string>().find("latest.json is not valid JSON"), std::string::npos)
      << res.body;
}

// Default options name no releases folder, and then even the manifest's address is a 404.
TEST(ReleaseRoutes, NotServedWithoutAFolder) {
  auto ts = TestServer::Start();
  ASSERT_OK(ts);
  for (const char* path : {"/downloads/latest/latest.json", "/downloads/latest/vq.exe"}) {
    EXPECT_EQ(Get((*ts)->base_url() + path).status, 404) << path;
  }
}

}  // namespace
}  // namespace vq::server
