// "Machines" for the end-to-end sync tests: each has its own home folder, signed in to a
// tomekeep-server through the "dev" environment, and one project folder where the built vq runs.
// SyncMachinesTest starts the server in the test process and hands out machines; a Machine also
// works against any other server given its address and an API key. Test-thread only.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "program_runner.h"
#include "testsupport/api_client.h"
#include "testsupport/server_fixture.h"

namespace vq::e2e {

// A project as files: project-relative path with forward slashes -> content. Folders appear as
// "dir/" with empty content, so empty folders count too.
using Tree = std::map<std::string, std::string>;

// Every file and folder under `root`, leaving out the sync's own ".vq" and ".vq-trash" at the top.
inline Tree ReadTree(const std::string& root) {
  auto& fs = platform::FileSystem::Default();
  Tree tree;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string rel = pending.back();
    pending.pop_back();
    auto entries = fs.ReadDir(filepath::Join(root, filepath::FromSlash(rel)));
    EXPECT_OK(entries);
    if (!entries.ok()) continue;
    for (const platform::DirEntry& e : *entries) {
      if (rel.empty() && (e.name == ".vq" || e.name == ".vq-trash")) continue;
      const std::string path = rel + e.name;
      if (e.is_dir()) {
        tree[path + "/"] = "";
        pending.push_back(path + "/");
      } else {
        auto content = fs.ReadFile(filepath::Join(root, filepath::FromSlash(path)));
        EXPECT_OK(content);
        tree[path] = content.ok() ? *content : "";
      }
    }
  }
  return tree;
}

// Path -> content hash ("" for folders), leaving out the folders that hold anything: the
// service lists a folder only while it is empty, so this is what it lists of a synced tree.
inline std::map<std::string, std::string> Hashes(const Tree& tree) {
  std::map<std::string, std::string> out;
  for (auto it = tree.begin(); it != tree.end(); ++it) {
    const auto& [path, content] = *it;
    if (!path.ends_with("/")) {
      out[path] = platform::Sha256Hex(content);
    } else if (auto next = std::next(it); next == tree.end() || !next->first.starts_with(path)) {
      out[path] = "";
    }
  }
  return out;
}

class Machine {
 public:
  // Signs the machine in as `email` with `api_key` against the service at `api_url`. The project
  // folder is `project` inside the machine's own folder; it is created by Write or Mkdir, or by
  // cloning (CloneHere).
  Machine(const std::string& api_url, std::string api_key, std::string email, std::string project = "Keep")
      : api_url_(api_url),
        api_key_(std::move(api_key)),
        email_(std::move(email)),
        project_(std::move(project)) {
    runner_.SetEnv("TOMEKEEP_DEV_API", api_url);
    Json config = {{"apiKey", api_key_}, {"email", email_}, {"env", "dev"}};
    runner_.tmp().Write("home/.vq/config.json", config.dump(2));
  }

  ProgramRunner& runner() { return runner_; }
  const std::string& home() const { return runner_.home(); }
  const std::string& api_key() const { return api_key_; }
  const std::string& email() const { return email_; }
  // The project folder (absolute) and a file in it.
  std::string dir() const { return Path(""); }
  std::string Path(const std::string& rel) const {
    return runner_.tmp().Path(rel.empty() ? project_ : project_ + "/" + rel);
  }

  // vq in the project folder.
  ProgramRun Vq(const std::vector<std::string>& args, const std::string& input = "") {
    return runner_.RunIn(dir(), VqProgram(), args, input);
  }
  // vq in the machine's own folder, the project folder's parent (for clone: `vq clone Keep`).
  ProgramRun VqOutside(const std::vector<std::string>& args, const std::string& input = "") {
    return runner_.RunIn(runner_.tmp().path(), VqProgram(), args, input);
  }
  // `vq sync` in the project folder, expected to succeed; returns its standard output.
  std::string Sync() {
    ProgramRun r = Vq({"sync"});
    EXPECT_EQ(r.exit_code, 0) << "vq sync failed\nout: " << r.out << "\nerr: " << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  void Write(const std::string& rel, const std::string& content) {
    runner_.tmp().Write(project_ + "/" + rel, content);
  }
  void Mkdir(const std::string& rel) { runner_.tmp().Mkdir(project_ + "/" + rel); }
  std::string Read(const std::string& rel) { return runner_.tmp().Read(project_ + "/" + rel); }
  bool Exists(const std::string& rel) { return platform::Exists(platform::FileSystem::Default(), Path(rel)); }
  // Removes a file or a whole folder.
  void Remove(const std::string& rel) { EXPECT_OK(platform::FileSystem::Default().RemoveAll(Path(rel))); }
  void Move(const std::string& from, const std::string& to) {
    auto& fs = platform::FileSystem::Default();
    EXPECT_OK(fs.MkdirAll(filepath::Dir(Path(to)), 0755));
    EXPECT_OK(fs.Rename(Path(from), Path(to)));
  }

  Tree ReadTree() const { return e2e::ReadTree(dir()); }

 private:
  ProgramRunner runner_;
  std::string api_url_;
  std::string api_key_;
  std::string email_;
  std::string project_;
};

class SyncMachinesTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer({}); }

  void StartServer(testing::TestServerOptions options) {
    auto started = testing::TestServer::Start(std::move(options));
    ASSERT_OK(started);
    server_ = std::move(started).value();
  }

  testing::TestServer& server() { return *server_; }

  // A new machine signed in as `email` (the server's first account by default; any other address
  // gets an account of its own, made on first use).
  std::unique_ptr<Machine> NewMachine(const std::string& email = "", const std::string& project = "Keep") {
    return std::make_unique<Machine>(server_->base_url(), KeyOf(email),
                                     email.empty() ? server_->email() : email, project);
  }

  // The API key of an account (the server's first account when `email` is empty).
  std::string KeyOf(const std::string& email) {
    if (email.empty() || email == server_->email()) return server_->api_key();
    auto it = keys_.find(email);
    if (it != keys_.end()) return it->second;
    auto key = server_->AddAccount(email);
    EXPECT_OK(key);
    return keys_[email] = key.ok() ? *key : "";
  }

  // The service's answer to a clone's probe of `project` (no lock, nothing created): 200 with the
  // server files, 404 for a project the account cannot see.
  testing::ApiAnswer Probe(const std::string& project = "Keep", const std::string& email = "") {
    testing::ApiClient api(server_->base_url(), KeyOf(email));
    return api.Post("/api/sync/diff", {{"projectName", project}, {"files", Json::array()}});
  }

  // What the service holds of `project` for the account: path -> content hash ("" for folders),
  // comparable with Hashes of a tree.
  std::map<std::string, std::string> ServerHashes(const std::string& project = "Keep",
                                                  const std::string& email = "") {
    testing::ApiAnswer a = Probe(project, email);
    EXPECT_EQ(a.status, 200) << a.raw;
    std::map<std::string, std::string> out;
    if (!a.body.is_object() || !a.body.contains("serverFiles")) return out;
    for (const Json& e : a.body["serverFiles"]) {
      const std::string path = e.value("path", "");
      out[path] = path.ends_with("/") ? "" : e.value("contentHash", "");
    }
    return out;
  }

  // Machine a_ writes `files` ("dir/" entries are folders) and syncs them up; machine b_, signed in
  // to the same account, clones the project.
  void StartTwoMachines(const Tree& files) {
    a_ = NewMachine();
    for (const auto& [path, content] : files) {
      if (path.ends_with("/")) {
        a_->Mkdir(path);
      } else {
        a_->Write(path, content);
      }
    }
    a_->Sync();
    b_ = NewMachine();
    ProgramRun clone = b_->VqOutside({"clone", "Keep"});
    ASSERT_EQ(clone.exit_code, 0) << clone.out << clone.err;
    ASSERT_EQ(b_->ReadTree(), a_->ReadTree());
  }

  // Both folders, the service and a fresh clone hold the same tree, and neither side has
  // anything left to do.
  void ExpectConverged() {
    const Tree tree = a_->ReadTree();
    EXPECT_EQ(b_->ReadTree(), tree);
    EXPECT_EQ(ServerHashes(), Hashes(tree));
    auto c = NewMachine();
    ProgramRun clone = c->VqOutside({"clone", "Keep"});
    EXPECT_EQ(clone.exit_code, 0) << clone.out << clone.err;
    EXPECT_EQ(c->ReadTree(), tree);
    EXPECT_EQ(a_->Sync(), "Already up to date.\n");
    EXPECT_EQ(b_->Sync(), "Already up to date.\n");
  }

  std::unique_ptr<testing::TestServer> server_;
  std::map<std::string, std::string> keys_;
  std::unique_ptr<Machine> a_, b_;
};

}  // namespace vq::e2e
