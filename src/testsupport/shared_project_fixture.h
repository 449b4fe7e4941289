// Test fixture: a running service where gm@example.com owns the project "Keep" and has granted
// its folder Library/NPCs to pc@example.com; stranger@example.com holds nothing of it.
//
//   Library/  Library/NPCs/  Library/NPCs/tanner.md  Library/Spells/  Library/Spells/fireball.md
//   Secrets/  Secrets/plot.md  Secrets/map.png
//
// Used from the test's thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/crypto.h"
#include "server/project_admin.h"
#include "testsupport/api_client.h"
#include "testsupport/server_fixture.h"

namespace vq::server {

// A document of an upload batch, as a client sends it.
inline Json BatchItem(const std::string& path, const std::string& content) {
  return {{"path", path}, {"hash", platform::Sha256Hex(content)}, {"content", content}};
}

class SharedProjectTest : public ::testing::Test {
 protected:
  static constexpr const char* kOwner = "gm@example.com";
  static constexpr const char* kGrantee = "pc@example.com";

  void SetUp() override { Start({}); }

  // A derived fixture may override SetUp and pass its own options here. options.email must stay
  // kOwner, because the grant below names the owner by that address. A failed ASSERT leaves only
  // this function, so code after a call to it must not count on the clients or id_ being set.
  void Start(testing::TestServerOptions options) {
    auto started = testing::TestServer::Start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    owner_ = std::make_unique<testing::ApiClient>(server_->base_url(), server_->api_key());
    grantee_ = Client(kGrantee);
    stranger_ = Client("stranger@example.com");

    // Comes before the uploads because both address the project by the id in this reply.
    testing::ApiAnswer diff = owner_->Post(
        "/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}, {"holder", "gm-pc"}});
    ASSERT_EQ(diff.status, 200) << diff.raw;
    id_ = diff.body["projectId"];
    Json files = Json::array();
    for (const char* path : {"Library/NPCs/tanner.md", "Library/Spells/fireball.md", "Secrets/plot.md"}) {
      files.push_back({{"path", path}, {"hash", Hash(Text(path))}, {"content", Text(path)}});
    }
    testing::ApiAnswer up = owner_->Post(
        "/api/sync/upload-batch", {{"projectId", id_},
                                   {"files", files},
                                   {"folders", {"Library/", "Library/NPCs/", "Library/Spells/", "Secrets/"}},
                                   {"release", true}});
    ASSERT_EQ(up.status, 200) << up.raw;
    // The "image" is just the three bytes PNG, and the hash is taken over the same three bytes.
    testing::ApiAnswer png = owner_->Multipart(
        "/api/sync/upload", {{"projectId", id_}, {"path", "Secrets/map.png"}, {"hash", Hash("PNG")}},
        "map.png", "PNG");
    ASSERT_EQ(png.status, 200) << png.raw;
    // The grant is made directly on the service's storage, not over HTTP. Of the files uploaded
    // above, only tanner.md lies under the granted folder.
    auto shared = ShareProject(server_->service().storage(), kOwner, "Keep", kGrantee, {"Library/NPCs"});
    ASSERT_TRUE(shared.ok()) << shared.error().message();
  }

  // Adds the account and returns a client with its key. ASSERT cannot be used in a function that
  // returns a value, so a failure is recorded with EXPECT and the client gets an empty key.
  std::unique_ptr<testing::ApiClient> Client(const std::string& email) {
    auto key = server_->AddAccount(email);
    EXPECT_TRUE(key.ok());
    return std::make_unique<testing::ApiClient>(server_->base_url(), key.ok() ? *key : "");
  }

  // The content follows from the path alone, so a test can work out a file's expected text and
  // hash: "Secrets/plot.md" holds "# Secrets/plot.md" and a newline.
  static std::string Text(const std::string& path) { return "# " + path + "\n"; }
  static std::string Hash(const std::string& content) { return platform::Sha256Hex(content); }

  // The owner's view of the project: every entry with its hash.
  Json OwnerFiles() {
    testing::ApiAnswer a =
        owner_->Post("/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}});
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["serverFiles"];
  }

  // Takes entries that are plain strings or objects with a "path"; an object without one gives "".
  // Anything but an array, such as null, gives an empty list.
  static std::vector<std::string> Paths(const Json& entries) {
    std::vector<std::string> out;
    if (entries.is_array()) {
      for (const Json& e : entries) out.push_back(e.is_string() ? e.get<std::string>() : e.value("path", ""));
    }
    return out;
  }

  // Declared before the clients, so it is destroyed after them.
  std::unique_ptr<testing::TestServer> server_;
  std::unique_ptr<testing::ApiClient> owner_, grantee_, stranger_;
  std::string id_;
};

}  // namespace vq::server
