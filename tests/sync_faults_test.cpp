// vq sync against a service that fails: injected 503s and dropped connections (a seeded share of
// the API requests), and rate limits. Every pass either completes or fails with one clear error
// line; once the faults stop, the machines converge and nothing anyone wrote is lost.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sync_machines.h"

namespace vq::e2e {
namespace {

// The server keeps its data in a folder of the test, so that it can be started again on the same
// data with other options (as an operator restarting it without faults). The machines keep their
// API key: keys live in the data folder.
class SyncFaultsTest : public ::testing::Test {
 protected:
  void Start(server::HttpOptions http) {
    if (server_) server_->Stop();
    server_.reset();
    testing::TestServerOptions options;
    options.data_dir = dataDir_;
    options.http = http;
    // Each start makes an account; only the first one's key is used.
    options.email = fmt::format("operator-{}@example.com", starts_++);
    auto started = testing::TestServer::Start(options);
    ASSERT_OK(started);
    server_ = std::move(started).value();
    if (key_.empty()) key_ = server_->api_key();
    for (auto& m : machines_) m->runner().SetEnv("TOMEKEEP_DEV_API", server_->base_url());
  }

  Machine& NewMachine() {
    machines_.push_back(std::make_unique<Machine>(server_->base_url(), key_, "operator-0@example.com"));
    return *machines_.back();
  }

  // A machine with an empty project folder, ready for its first pass.
  Machine& NewEmptyMachine() {
    Machine& m = NewMachine();
    m.Mkdir("");
    return m;
  }

  // A pass under faults: it completes, or fails with exit status 1 and one "Error: " line; it
  // never crashes. Returns whether it completed.
  static bool PassUnderFaults(Machine& m) {
    ProgramRun r = m.Vq({"sync"});
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "exit " << r.exit_code << "\n" << r.out << r.err;
    if (r.exit_code == 0) return true;
    const std::size_t error = r.err.rfind("Error: ");
    EXPECT_NE(error, std::string::npos) << r.err;
    if (error != std::string::npos) {
      EXPECT_GT(r.err.size(), error + 8) << r.err;
      EXPECT_EQ(r.err.find('\n', error), r.err.size() - 1) << r.err;
    }
    return false;
  }

  // Passes of every machine until a whole round finds nothing to do.
  void SyncUntilQuiet() {
    for (int round = 0; round < 5; ++round) {
      bool quiet = true;
      for (auto& m : machines_) quiet = m->Sync() == "Already up to date.\n" && quiet;
      if (quiet) return;
    }
    ADD_FAILURE() << "the machines did not settle within 5 rounds";
  }

  // What the service holds of the project: path -> content hash.
  std::map<std::string, std::string> ServerHashes() {
    testing::ApiClient api(server_->base_url(), key_);
    testing::ApiAnswer a = api.Post("/api/sync/diff", {{"projectName", "Keep"}, {"files", Json::array()}});
    EXPECT_EQ(a.status, 200) << a.raw;
    std::map<std::string, std::string> out;
    if (!a.body.is_object() || !a.body.contains("serverFiles")) return out;
    for (const Json& e : a.body["serverFiles"]) {
      const std::string path = e.value("path", "");
      if (!path.ends_with("/")) out[path] = e.value("contentHash", "");
    }
    return out;
  }

  testing::TempDir data_;
  std::string dataDir_ = data_.Mkdir("data");
  std::unique_ptr<testing::TestServer> server_;
  std::string key_;
  int starts_ = 0;
  std::vector<std::unique_ptr<Machine>> machines_;
};

const std::string kPicture(300 * 1024, 'p');

// Two machines edit, add, delete and rename their own files and one shared document, syncing
// under injected faults; the faults end, both sync until quiet, and both trees, a fresh clone and
// the service hold exactly what was written.
TEST_F(SyncFaultsTest, InjectedFaultsLoseNothing) {
  for (uint64_t seed : {3u, 17u, 2026u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    machines_.clear();
    server_.reset();
    dataDir_ = data_.Mkdir(fmt::format("seed-{}", seed));
    key_.clear();
    starts_ = 0;
    server::HttpOptions faulty;
    faulty.faults = {0.2, seed};
    Start(faulty);
    Machine& laptop = NewMachine();
    Machine& desktop = NewEmptyMachine();

    Tree want;
    auto write = [&](Machine& m, const std::string& path, const std::string& content) {
      m.Write(path, content);
      want[path] = content;
    };
    write(laptop, "shared.md", "# Shared\n\nTop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd.\n");
    for (int i = 0; i < 6; ++i) write(laptop, fmt::format("lap/doc-{}.md", i), fmt::format("# Lap {}\n", i));
    write(laptop, "art/map.png", "\x89PNG" + kPicture);
    int completed = 0, failed = 0;
    auto pass = [&](Machine& m) { (PassUnderFaults(m) ? completed : failed)++; };
    pass(laptop);
    pass(desktop);

    for (int round = 1; round <= 2; ++round) {
      write(laptop, fmt::format("lap/doc-{}.md", round),
            fmt::format("# Lap {}\n\nEdited in round {}.\n", round, round));
      write(laptop, fmt::format("lap/new-{}.md", round),
            fmt::format("# New on the laptop, round {}\n", round));
      write(desktop, fmt::format("desk/new-{}.md", round),
            fmt::format("# New on the desktop, round {}\n", round));
      write(desktop, fmt::format("art/sketch-{}.png", round), "\x89PNG" + kPicture + std::to_string(round));
      pass(laptop);
      pass(desktop);
    }
    // One document edited on both machines in different sections, and a rename and a delete.
    const std::string top = "# Shared\n\nTop, from the laptop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd.\n";
    const std::string end = "# Shared\n\nTop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd, from the desktop.\n";
    if (desktop.Exists("shared.md")) {
      laptop.Write("shared.md", top);
      desktop.Write("shared.md", end);
      want["shared.md"] =
          "# Shared\n\nTop, from the laptop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd, from the desktop.\n";
    }
    laptop.Move("lap/doc-5.md", "lap/renamed-5.md");
    want["lap/renamed-5.md"] = want["lap/doc-5.md"];
    want.erase("lap/doc-5.md");
    laptop.Remove("lap/doc-4.md");
    want.erase("lap/doc-4.md");
    pass(laptop);
    pass(desktop);
    RecordProperty(fmt::format("seed-{}-passes", seed),
                   fmt::format("{} completed, {} failed", completed, failed));

    Start({});
    SyncUntilQuiet();
    for (const std::string folder : {"lap/", "desk/", "art/"}) want[folder] = "";
    // Compared by hash: the pictures are large.
    EXPECT_EQ(Hashes(laptop.ReadTree()), Hashes(want));
    EXPECT_EQ(Hashes(desktop.ReadTree()), Hashes(want));
    std::map<std::string, std::string> onServer = Hashes(want);
    std::erase_if(onServer, [](const auto& kv) { return kv.first.ends_with("/"); });
    EXPECT_EQ(ServerHashes(), onServer);
    Machine& clone = NewMachine();
    ProgramRun cloned = clone.VqOutside({"clone", "Keep"});
    EXPECT_EQ(cloned.exit_code, 0) << cloned.out << cloned.err;
    EXPECT_EQ(Hashes(clone.ReadTree()), Hashes(want));
  }
}

// A rate limit the first pass runs into: vq says on standard error that it waits, waits the
// time the service names, and completes; nothing is lost or sent twice.
TEST_F(SyncFaultsTest, RateLimitedPassWaitsAndCompletes) {
  server::HttpOptions limited;
  limited.limits.burst = 4;
  Start(limited);
  Machine& laptop = NewMachine();
  Tree want;
  for (int i = 0; i < 5; ++i) {
    const std::string path = fmt::format("art/map-{}.png", i);
    want[path] = "\x89PNG" + kPicture + std::to_string(i);
    laptop.Write(path, want[path]);
  }
  // The service names a wait of up to a minute, longer than the runner's own limit.
  auto r = platform::RunProcess(laptop.runner().Spec(VqProgram(), {"sync"}, laptop.dir()), {},
                                std::chrono::minutes(4));
  ASSERT_OK(r);
  EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
  EXPECT_NE(r->err.find("Rate limited (burst), waiting "), std::string::npos) << r->err;
  EXPECT_NE(r->out.find("Synced: 5 pushed\n"), std::string::npos) << r->out;

  Start({});
  std::map<std::string, std::string> onServer = Hashes(want);
  EXPECT_EQ(ServerHashes(), onServer);
  EXPECT_EQ(laptop.Sync(), "Already up to date.\n");
}

}  // namespace
}  // namespace vq::e2e
