// Figures of whole sync passes, run by the built programs against the built tomekeep-server on
// loopback (its own process, with a fresh data folder, so its time and memory are not the
// client's), each beside a reference from the same run:
//   - the first upload (`vq sync`) of a campaign of 5,000 markdown documents (0.5-8 KB), 200
//     pictures (10 KB-3 MB, a few above the 4 MiB presign threshold) and 5 PDFs: files and MB a
//     second (target: at least 600 files/s), beside `cp -r` of the same folder;
//   - `vq clone` of it into an empty folder: files a second (target: at least 800 files/s);
//   - the no-op `vq sync` of a 20,000-file tree of small files against `git status` on the same
//     tree after `git add -A && git commit` (target: at most 1.5x git's time), with the server's
//     answer to the same diff request timed alone;
//   - the peak memory of a no-op pass over 100,000 files above the process's base, per file, in
//     a fresh child process running the pass in process (target: at most 300 bytes a file).
// The trees of the last two are put into the service's storage directly, with the cache and
// binding a pass would leave, rather than uploaded first.
// Generates its data in a temporary folder and removes it. Prints figures; asserts nothing.
// `bench_sync campaign|noop|memory` runs one part. For a profiler's runs by hand,
// `bench_sync --make-tree DIR N` writes a tree of N small files, `bench_sync --seed DATA DIR`
// puts it into a service's data folder (printing the API key), and `bench_sync --memory DIR URL
// KEY` runs one no-op pass in process.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "config/remote.h"
#include "httpx/client.h"
#include "httpx/http_client.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process.h"
#include "sync/binding.h"
#include "sync/client.h"
#include "sync/manifest_cache.h"
#include "sync/run.h"
#include "sync/scan.h"
#include "testsupport/bench_timing.h"
#include "testsupport/server_fixture.h"
#include "testsupport/test_util.h"
#include "testsupport/timed_read.h"

namespace {

using namespace vq;
using Clock = vq::testing::BenchClock;
using vq::testing::Best;
using vq::testing::Seconds;
platform::FileSystem& fs = platform::FileSystem::Default();

void Must(const Error& err, std::string_view what) { MustSucceed(err, what); }

// A small deterministic generator (splitmix64), so every run writes the same data.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int64_t Between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // Log-uniform between lo and hi: many small pictures, a few large ones.
  int64_t LogBetween(int64_t lo, int64_t hi) {
    const double u = static_cast<double>(Next() >> 11) / static_cast<double>(1ull << 53);
    return static_cast<int64_t>(
        std::exp(std::log(double(lo)) + u * (std::log(double(hi)) - std::log(double(lo)))));
  }
  void Fill(std::string& s, size_t n) {
    while (s.size() + 8 <= n) {
      const uint64_t v = Next();
      s.append(reinterpret_cast<const char*>(&v), 8);
    }
    while (s.size() < n) s.push_back(static_cast<char>(Next()));
  }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {"the",   "ranger", "tavern",  "sword", "ancient", "ledger",  "whispers",
                                  "north", "gate",   "council", "storm", "dragon",  "lantern", "of",
                                  "and",   "river",  "market",  "oath",  "shadow",  "keep"};

std::string Markdown(Random& rng, int i, int64_t size) {
  std::string s =
      fmt::format("---\ntype: npc\nname: Figure {0}\ntags: [town, tavern]\n---\n# Figure {0}\n\n", i);
  while (static_cast<int64_t>(s.size()) < size) {
    if (rng.Next() % 12 == 0) s += "\n## Notes\n\n";
    for (int w = 0; w < 14; ++w) {
      s += kWords[rng.Next() % std::size(kWords)];
      s += ' ';
    }
    s += "\n";
  }
  s.resize(static_cast<size_t>(size - 1));
  s += "\n";
  return s;
}

std::string Png(Random& rng, int64_t size) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x04\0\0\0\x03\0\x08\x06\0\0\0", 29);
  rng.Fill(s, static_cast<size_t>(size));
  return s;
}

std::string Pdf(Random& rng, int64_t size) {
  std::string s = "%PDF-1.7\n";
  rng.Fill(s, static_cast<size_t>(size));
  return s;
}

// What a generated project holds.
struct TreeShape {
  int documents = 0;
  int64_t documentMin = 0, documentMax = 0;
  int pictures = 0;
  int64_t pictureMin = 0, pictureMax = 0;
  int largePictures = 0;  // of `pictures`, above the presign threshold
  int pdfs = 0;
};

struct TreeFigures {
  int files = 0;
  int64_t bytes = 0;
};

// Writes a campaign-shaped project under `root`: Library shelves, campaign folders with session
// folders, portraits and handouts.
TreeFigures MakeTree(const std::string& root, const TreeShape& shape, uint64_t seed) {
  Random rng(seed);
  std::set<std::string> made;
  TreeFigures figures;
  auto write = [&](const std::string& rel, const std::string& data) {
    const std::string path = filepath::Join(root, filepath::FromSlash(rel));
    const std::string dir = filepath::Dir(path);
    if (made.insert(dir).second) Must(fs.MkdirAll(dir, 0755), "mkdir");
    Must(fs.WriteFile(path, data, 0644), "write");
    ++figures.files;
    figures.bytes += static_cast<int64_t>(data.size());
  };
  static constexpr const char* kShelves[] = {"NPCs", "Scenes", "Spells", "Items", "Locations"};
  for (int i = 0; i < shape.documents; ++i) {
    const int shelf = i / 500;
    std::string rel =
        i % 2 == 0 ? fmt::format("Library/{}/shelf-{}/entry-{:06}.md", kShelves[i % 5], shelf, i)
                   : fmt::format("Campaign-{}/session-{}/note-{:06}.md", i / 10000, (i / 40) % 250 + 1, i);
    write(rel, Markdown(rng, i, rng.Between(shape.documentMin, shape.documentMax)));
  }
  for (int i = 0; i < shape.pictures; ++i) {
    const int64_t size = i < shape.largePictures ? rng.Between(4'400'000, 6'000'000)
                                                 : rng.LogBetween(shape.pictureMin, shape.pictureMax);
    write(fmt::format("Library/Portraits/shelf-{}/portrait-{:05}.png", i / 100, i), Png(rng, size));
  }
  for (int i = 0; i < shape.pdfs; ++i) {
    write(fmt::format("Library/Handouts/handout-{}.pdf", i), Pdf(rng, rng.Between(200'000, 2'000'000)));
  }
  return figures;
}

const std::string& Program(const char* rel) {
  static std::map<std::string, std::string> paths;
  auto [it, fresh] = paths.try_emplace(rel);
  if (fresh) it->second = vq::testing::BesideTestProgram(rel);
  return it->second;
}

// Puts the files of the project at `root` straight into the storage of a new service at
// `dataDir`, as if a pass had uploaded them (a first upload of 100,000 files is not what is
// measured here), and leaves the project's binding and cache as that pass would. Returns the
// account's API key.
std::string SeedProject(const std::string& dataDir, const std::string& root) {
  vq::testing::TestServerOptions options;
  options.data_dir = dataDir;
  options.email = "bench@example.com";
  auto started = vq::testing::TestServer::Start(options);
  Must(started.error(), "seed the service");
  server::SyncService& service = (*started)->service();
  auto account = service.Authenticate((*started)->api_key());
  Must(account.error(), "account");
  std::ostringstream sink;
  sync::ScanResult scan = sync::BuildManifest(root, sink);
  Must(scan.error, "scan");
  const std::vector<protocol::FileEntry> entries = scan.FileEntries();
  std::vector<protocol::ServerEntry> stored;
  auto s = service.storage().Begin();
  Must(s.error(), "begin");
  auto project = s->CreateProject((*account)->id, config::ProjectRef(root), 1);
  Must(project.error(), "project");
  for (const protocol::FileEntry& e : entries) {
    server::FileRow row;
    row.id = server::NewId();
    row.project_id = project->id;
    row.path = e.Path;
    row.hash = e.Hash;
    row.size = e.Size;
    Must(s->InsertFile(row, 1), "insert");
    stored.push_back({row.id, e.Path, e.Hash, e.Size, ""});
  }
  Must(s->Commit(), "commit");
  Must(sync::SaveCache(root, entries, stored), "save cache");
  Must(sync::SaveBinding(root, project->id), "binding");
  return (*started)->api_key();
}

// The built tomekeep-server on a free loopback port, in its own process, with one account (or
// the one of a seeded data folder, whose key is given).
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& dataDir, std::string key = "") : key_(std::move(key)) {
    if (key_.empty()) AddAccount(dataDir);
    Serve(dataDir);
  }
  ~ServerProcess() {
    (void)process_->Kill();
    (void)process_->Communicate("", std::chrono::seconds(10));
  }

  const std::string& url() const { return url_; }
  const std::string& key() const { return key_; }
  // Its processor time so far.
  double CpuSeconds() const { return vq::testing::CpuSeconds(false, std::to_string(process_->pid())); }

 private:
  void AddAccount(const std::string& dataDir) {
    platform::ProcessSpec add;
    add.argv = {Program(TOMEKEEP_SERVER_BIN), "account", "add", "bench@example.com", "--data", dataDir};
    add.stdin_mode = platform::Stdio::kNull;
    auto added = platform::RunProcess(add);
    Must(added.error(), "account add");
    if (added->exit_code != 0) Must(Errorf("account add: {}", added->err), "account add");
    key_ = std::string(TrimSpace(added->out));
  }

  void Serve(const std::string& dataDir) {
    platform::ProcessSpec serve;
    serve.argv = {Program(TOMEKEEP_SERVER_BIN), "serve", "--listen", "127.0.0.1:0", "--data", dataDir};
    serve.stdin_mode = platform::Stdio::kNull;
    serve.stderr_mode = platform::Stdio::kNull;  // its request log
    auto started = platform::Process::Start(serve);
    Must(started.error(), "start tomekeep-server");
    process_ = std::move(*started);
    auto line = vq::testing::ReadLineWithin(*process_, std::chrono::seconds(30));
    Must(line.error(), "tomekeep-server's address");
    const std::string prefix = "listening on ";
    if (!line->starts_with(prefix)) Must(Errorf("tomekeep-server said {}", *line), "start tomekeep-server");
    url_ = line->substr(prefix.size());
  }

  static std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
  }
  std::unique_ptr<platform::Process> process_;
  std::string url_;
  std::string key_;
};

// A home folder signed in to the server's account in the "dev" environment, and the
// environment the built vq runs with.
class Home {
 public:
  Home(const std::string& dir, const ServerProcess& server) : dir_(dir) {
    Must(fs.MkdirAll(filepath::Join(dir, ".vq"), 0700), "home");
    Must(fs.WriteFile(
             filepath::Join(dir, ".vq/config.json"),
             fmt::format(R"({{"apiKey": "{}", "email": "bench@example.com", "env": "dev"}})", server.key()),
             0600),
         "credentials");
    for (const std::string& entry : platform::Environ()) {
      if (entry.starts_with("HOME=") || entry.starts_with("TOMEKEEP_DEV_API=")) continue;
      env_.push_back(entry);
    }
    env_.push_back("HOME=" + dir);
    env_.push_back("TOMEKEEP_DEV_API=" + server.url());
  }
  const std::vector<std::string>& env() const { return env_; }

 private:
  std::string dir_;
  std::vector<std::string> env_;
};

// Runs a program to its end in `dir`; its time in seconds. Stops the benchmark when it fails.
double RunTimed(const std::vector<std::string>& argv, const std::string& dir,
                const std::vector<std::string>* env = nullptr, std::string* out = nullptr) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.dir = dir;
  spec.stdin_mode = platform::Stdio::kNull;
  if (env != nullptr) spec.env = *env;
  auto start = Clock::now();
  auto got = platform::RunProcess(spec);
  double took = Seconds(Clock::now() - start);
  if (!got.ok() || got->exit_code != 0) {
    fmt::print(stderr, "{} failed: {}{}\n", fmt::join(argv, " "), got.ok() ? got->out : "",
               got.ok() ? got->err : got.error().message());
    std::exit(1);
  }
  if (out != nullptr) *out = got->out;
  return took;
}

double Vq(const Home& home, const std::vector<std::string>& args, const std::string& dir,
          std::string* out = nullptr) {
  std::vector<std::string> argv = {Program(VQ_BIN)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTimed(argv, dir, &home.env(), out);
}

void Expect(const std::string& out, std::string_view text, std::string_view what) {
  if (out.find(text) == std::string::npos) {
    fmt::print(stderr, "{}: expected {:?} in:\n{}\n", what, text, out);
    std::exit(1);
  }
}

double MB(int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

void CampaignBench(const std::string& tmp) {
  ServerProcess server(filepath::Join(tmp, "campaign-data"));
  Home home(filepath::Join(tmp, "campaign-home"), server);
  const std::string root = filepath::Join(tmp, "Campaign");
  TreeShape shape;
  shape.documents = 5000;
  shape.documentMin = 512;
  shape.documentMax = 8192;
  shape.pictures = 200;
  shape.pictureMin = 10'000;
  shape.pictureMax = 3'000'000;
  shape.largePictures = 4;
  shape.pdfs = 5;
  const TreeFigures tree = MakeTree(root, shape, 1);

  const double copy = RunTimed({"cp", "-r", root, filepath::Join(tmp, "campaign-copy")}, tmp);
  Must(fs.RemoveAll(filepath::Join(tmp, "campaign-copy")), "remove copy");

  std::string out;
  const double upload = Vq(home, {"sync"}, root, &out);
  Expect(out, fmt::format("Synced: {} pushed", tree.files), "first upload");
  fmt::print(
      "first upload of {} files ({:.1f} MB: 5,000 documents, 200 pictures, 5 PDFs): {:.2f} s, {:.0f} files/s "
      "(target >= 600), {:.1f} MB/s; cp -r of the same folder {:.2f} s\n",
      tree.files, MB(tree.bytes), upload, tree.files / upload, MB(tree.bytes) / upload, copy);

  const std::string project = config::ProjectRef(root);
  // The best of three clones, each timed alone: removing a clone takes a while of its own.
  double clone = 1e30;
  double cloneCpu = 0;
  for (int n = 1; n <= 3; ++n) {
    const std::string target = filepath::Join(tmp, fmt::format("clone-{}", n));
    const double cpu = vq::testing::CpuSeconds(true);
    const double took = Vq(home, {"clone", project, target}, tmp, &out);
    if (took < clone) {
      clone = took;
      cloneCpu = vq::testing::CpuSeconds(true) - cpu;
    }
    Expect(out, fmt::format("Cloned {} file(s).", tree.files), "clone");
    Must(fs.RemoveAll(target), "remove clone");
  }
  fmt::print(
      "clone of those {} files into an empty folder: {:.2f} s ({:.2f} s processor), {:.0f} files/s (target "
      ">= "
      "800), {:.1f} MB/s\n",
      tree.files, clone, cloneCpu, tree.files / clone, MB(tree.bytes) / clone);
  Must(fs.RemoveAll(root), "remove campaign");
}

TreeShape SmallFiles(int n) {
  TreeShape shape;
  shape.documents = n - n / 25;
  shape.documentMin = 300;
  shape.documentMax = 1500;
  shape.pictures = n / 25;
  shape.pictureMin = 1500;
  shape.pictureMax = 4000;
  return shape;
}

// The diff request the pass sends for `root` (without a holder, so it takes no lock), as text.
std::string DiffBody(const std::string& root) {
  std::ostringstream sink;
  sync::ScanResult scan = sync::BuildManifest(root, sink);
  Must(scan.error, "scan");
  protocol::DiffRequest request;
  request.ProjectName = config::ProjectRef(root);
  request.Files = scan.FileEntries();
  return EncodeJsonText(request, protocol::TextSizeHint(request));
}

struct DiffTimes {
  double wall = 0;  // the best, from the first byte sent to the last received
  double cpu = 0;   // the server's processor time, on average
  size_t answer = 0;
};

// The server's answer to `body` over loopback.
DiffTimes ServerDiff(const ServerProcess& server, const std::string& body) {
  httpx::HttpClient http;
  httpx::Request request;
  request.method = "POST";
  request.url = server.url() + "/api/sync/diff";
  request.headers.Set("x-api-key", server.key());
  request.headers.Set("Content-Type", "application/json");
  request.body = body;
  DiffTimes t;
  const double cpu = server.CpuSeconds();
  t.wall = Best(7, [&] {
    auto got = http.Send(request);
    Must(got.error(), "diff");
    if (got->status != 200) Must(Errorf("diff answered {}: {}", got->status, got->body), "diff");
    t.answer = got->body.size();
  });
  t.cpu = (server.CpuSeconds() - cpu) / 7;
  return t;
}

void NoOpBench(const std::string& tmp) {
  const int n = 20000;
  const std::string root = filepath::Join(tmp, "Small");
  MakeTree(root, SmallFiles(n), 2);
  const std::string data = filepath::Join(tmp, "noop-data");
  ServerProcess server(data, SeedProject(data, root));
  Home home(filepath::Join(tmp, "noop-home"), server);
  std::string out;
  Vq(home, {"sync"}, root, &out);
  Expect(out, "Already up to date.", "no-op sync");

  RunTimed({"git", "init", "-q"}, root);
  // No background housekeeping of git's that would still be writing in the tree when it goes.
  RunTimed({"git", "config", "gc.auto", "0"}, root);
  RunTimed({"git", "config", "maintenance.auto", "false"}, root);
  RunTimed({"git", "add", "-A"}, root);
  RunTimed({"git", "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-qm", "tree"},
           root);
  RunTimed({"git", "status"}, root);  // settles the index's stat data
  double cpu = vq::testing::CpuSeconds(true);
  const double git = Best(7, [&] { RunTimed({"git", "status"}, root); });
  const double gitCpu = (vq::testing::CpuSeconds(true) - cpu) / 7;
  cpu = vq::testing::CpuSeconds(true);
  const double sync = Best(7, [&] {
    Vq(home, {"sync"}, root, &out);
    Expect(out, "Already up to date.", "no-op sync");
  });
  const double syncCpu = (vq::testing::CpuSeconds(true) - cpu) / 7;
  const double version = Best(7, [&] { Vq(home, {"--version"}, root); });
  const DiffTimes diff = ServerDiff(server, DiffBody(root));
  fmt::print(
      "no-op vq sync of {} files: {:.1f} ms, git status {:.1f} ms: {:.2f}x git's time (target <= 1.5x); "
      "processor time (user and system) vq sync {:.1f} ms, git status {:.1f} ms: {:.2f}x\n",
      n, sync * 1e3, git * 1e3, sync / git, syncCpu * 1e3, gitCpu * 1e3, syncCpu / gitCpu);
  fmt::print(
      "  of which the server's diff over loopback {:.1f} ms, {:.1f} ms of its processor time (target < 50 "
      "ms; "
      "answer {} KiB), vq's start alone (vq --version) {:.1f} ms\n",
      diff.wall * 1e3, diff.cpu * 1e3, diff.answer / 1024, version * 1e3);
  Must(fs.RemoveAll(root), "remove tree");
}

// In a fresh process: the growth of the peak resident memory over the base for a no-op pass of
// the project at `root`, the server at `url` with `key`.
int MemoryChild(const std::string& root, const std::string& url, const std::string& key) {
  const int64_t base = platform::ResidentBytes() / 1024;
  sync::Client client = sync::NewClient(httpx::NewClient(url, key));
  client.HTTP.ClientKind = "cli";
  std::ostringstream out;
  auto start = Clock::now();
  const double cpu = vq::testing::CpuSeconds(false);
  Result<sync::SyncResult> result = sync::Run(root, config::ProjectRef(root), client, true, {}, out);
  const double took = Seconds(Clock::now() - start);
  const double tookCpu = vq::testing::CpuSeconds(false) - cpu;
  const int64_t peak = platform::PeakResidentBytes() / 1024;
  Must(result.error(), "no-op pass");
  Expect(out.str(), "Already up to date.", "no-op pass");
  const double n = static_cast<double>(result->Unchanged);
  fmt::print(
      "peak memory of the no-op pass over {:.0f} files above the base of {} KiB: {:.0f} bytes a file "
      "(target <= 300); the pass took {:.0f} ms, {:.0f} ms of processor time in this process\n",
      n, base, (peak - base) * 1024.0 / n, took * 1e3, tookCpu * 1e3);
  return 0;
}

void MemoryBench(const std::string& tmp, const std::string& self) {
  const int n = 100000;
  const std::string root = filepath::Join(tmp, "Large");
  MakeTree(root, SmallFiles(n), 3);
  const std::string data = filepath::Join(tmp, "memory-data");
  ServerProcess server(data, SeedProject(data, root));
  Home home(filepath::Join(tmp, "memory-home"), server);
  std::string out;
  const double sync = Best(3, [&] {
    Vq(home, {"sync"}, root, &out);
    Expect(out, "Already up to date.", "no-op sync");
  });
  fmt::print("no-op vq sync of {} files: {:.1f} ms\n", n, sync * 1e3);
  std::vector<std::string> env = home.env();
  RunTimed({self, "--memory", root, server.url(), server.key()}, tmp, &env, &out);
  fmt::print("{}", out);
  Must(fs.RemoveAll(root), "remove tree");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  if (argc == 5 && std::string_view(argv[1]) == "--memory") return MemoryChild(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::string_view(argv[1]) == "--make-tree") {
    // A tree of small files for a profiler's runs by hand.
    MakeTree(argv[2], SmallFiles(std::atoi(argv[3])), 2);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--seed") {
    // The tree at argv[3] put into a service's data folder argv[2]; prints the account's key.
    fmt::print("{}\n", SeedProject(argv[2], argv[3]));
    return 0;
  }
  auto self = filepath::Abs(argv[0]);
  Must(self.error(), "abs");
  const std::string only = argc == 2 ? argv[1] : "";
  vq::testing::TempDir tmp;
  if (only.empty() || only == "campaign") CampaignBench(tmp.path());
  if (only.empty() || only == "noop") NoOpBench(tmp.path());
  if (only.empty() || only == "memory") MemoryBench(tmp.path(), *self);
  return 0;
}
