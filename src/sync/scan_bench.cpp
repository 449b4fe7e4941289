// Figures for the local scan, each beside a reference run on the same data in the same run:
//   - SHA-256 over a 1 GiB file, against `openssl dgst -sha256` (target: at least 0.9x its
//     throughput);
//   - a no-change scan of 20,000 files with a warm cache (loading the cache included), against
//     `git status` on the same tree after `git add -A && git commit` (target: at most 0.5x);
//   - the no-change scan of 1,000, 10,000 and 100,000 files, per file;
//   - the peak memory of the 100,000-file scan above the process's base, per file, measured in
//     a fresh child process (target: at most 300 bytes a file).
// The trees are campaign-shaped (Library shelves, campaign folders with session folders), about
// 96 % small markdown documents and 4 % small PNGs, made in a temporary folder and removed.
// Prints figures; asserts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process.h"
#include "sync/content_hash.h"
#include "sync/manifest_cache.h"
#include "sync/scan.h"
#include "testsupport/bench_timing.h"
#include "testsupport/test_util.h"

namespace {

using namespace vq;
using Clock = vq::testing::BenchClock;
using vq::testing::Best;
using vq::testing::Seconds;
platform::FileSystem& fs = platform::FileSystem::Default();

void Must(const Error& err, std::string_view what) { MustSucceed(err, what); }

std::string Markdown(int i) {
  std::string s = fmt::format(
      "---\ntype: npc\nname: Villager {0}\ntags: [town, tavern]\n---\n# Villager {0}\n\n"
      "*Medium humanoid (human), neutral good*\n\n## Description\n\n- Weathered hands and a quick smile.\n"
      "- Keeps a ledger of every debt in [the ledger](../Items/ledger-{0}.md).\n\n",
      i);
  for (int k = 0; k < i % 4; ++k) s += "Speaks softly, in short sentences, and remembers every face.\n";
  return s;
}

std::string Png(int i) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x40\0\0\0\x40\x08\x06\0\0\0", 29);
  for (int k = 0; k < 1500; ++k) s.push_back(static_cast<char>((i * 31 + k * 17) & 0xff));
  return s;
}

// Writes a campaign-shaped tree of `n` files under `root`.
void MakeTree(const std::string& root, int n) {
  std::set<std::string> made;
  for (int i = 0; i < n; ++i) {
    std::string rel;
    const int bucket = i / 2000;
    if (i % 25 == 0) {
      rel = fmt::format("Library/Portraits/shelf-{}/portrait-{:06}.png", bucket, i);
    } else {
      switch (i % 10) {
        case 0:
        case 1:
          rel = fmt::format("Library/NPCs/shelf-{}/npc-{:06}.md", bucket, i);
          break;
        case 2:
          rel = fmt::format("Library/Scenes/shelf-{}/scene-{:06}.md", bucket, i);
          break;
        case 3:
          rel = fmt::format("Library/Spells/shelf-{}/spell-{:06}.md", bucket, i);
          break;
        case 4:
          rel = fmt::format("Library/Items/shelf-{}/item-{:06}.md", bucket, i);
          break;
        default:
          rel = fmt::format("Campaign-{}/session-{}/note-{:06}.md", i / 10000, (i / 40) % 250 + 1, i);
      }
    }
    std::string path = filepath::Join(root, filepath::FromSlash(rel));
    std::string dir = filepath::Dir(path);
    if (made.insert(dir).second) Must(fs.MkdirAll(dir, 0755), "mkdir");
    Must(fs.WriteFile(path, rel.ends_with(".png") ? Png(i) : Markdown(i), 0644), "write");
  }
}

// The scan as a pass starts it: the cache is read inside it.
sync::ScanResult LoadAndScan(const std::string& root) {
  std::ostringstream out;
  return sync::BuildManifest(root, out);
}

// Scans once cold (no cache) and saves the cache, as a first sync would.
double FirstScan(const std::string& root) {
  auto start = Clock::now();
  sync::ScanResult scan = LoadAndScan(root);
  double took = Seconds(Clock::now() - start);
  Must(scan.error, "scan");
  Must(sync::SaveCache(root, scan.FileEntries(), {}), "save cache");
  return took;
}

// A cache as a pass leaves it: the local entries, and the server's list with an id for each.
void SaveFullCache(const std::string& root) {
  const std::vector<protocol::FileEntry> entries = LoadAndScan(root).FileEntries();
  std::vector<protocol::ServerEntry> server;
  server.reserve(entries.size());
  int id = 0;
  for (const auto& e : entries) {
    server.push_back({fmt::format("f_{:020}", ++id), e.Path, e.Hash, e.Size, ""});
  }
  Must(sync::SaveCache(root, entries, server), "save cache");
}

double RunTimed(const std::vector<std::string>& argv, const std::string& dir) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.dir = dir;
  auto start = Clock::now();
  auto got = platform::RunProcess(spec);
  double took = Seconds(Clock::now() - start);
  if (!got.ok() || got->exit_code != 0) {
    fmt::print(stderr, "{} failed: {}\n", argv[0], got.ok() ? got->err : got.error().message());
    std::exit(1);
  }
  return took;
}

void HashBench(const std::string& tmp) {
  const std::string path = filepath::Join(tmp, "big.pdf");
  {
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    auto file = fs.CreateTemp(tmp, "big", ".pdf");
    Must(file.error(), "create");
    for (int i = 0; i < 1024; ++i) Must((*file)->Append(chunk), "write");
    Must((*file)->Close(), "close");
    Must(fs.Rename((*file)->path(), path), "rename");
  }
  const double gib = 1024.0;
  double ours = Best(3, [&] { Must(sync::hashFile(path).error(), "hash"); });
  double openssl = Best(3, [&] { RunTimed({"openssl", "dgst", "-sha256", path}, tmp); });
  fmt::print(
      "sha256 1 GiB: ours {:.0f} MiB/s ({:.3f} s), openssl dgst {:.0f} MiB/s ({:.3f} s): {:.2f}x openssl's "
      "throughput (target >= 0.9x)\n",
      gib / ours, ours, gib / openssl, openssl, openssl / ours);
  Must(fs.Remove(path), "remove");
}

void GitBench(const std::string& tmp) {
  const int n = 20000;
  const std::string root = filepath::Join(tmp, "git20k");
  MakeTree(root, n);
  double first = FirstScan(root);
  SaveFullCache(root);
  int64_t cache_bytes = fs.Stat(sync::manifestCachePath(root))->size;
  RunTimed({"git", "init", "-q"}, root);
  RunTimed({"git", "add", "-A"}, root);
  RunTimed({"git", "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-qm", "tree"},
           root);
  RunTimed({"git", "status"}, root);  // settles the index's stat data
  double git = Best(7, [&] { RunTimed({"git", "status"}, root); });
  double scan = Best(7, [&] { Must(LoadAndScan(root).error, "scan"); });
  std::ostringstream sink;
  double load = Best(7, [&] { (void)sync::loadCompactCache(root, sink); });
  sync::ScanResult last = LoadAndScan(root);
  const std::vector<protocol::FileEntry> entries = last.FileEntries();
  const sync::CachedManifest cache = last.cache.ToManifest();
  double save = Best(7, [&] { Must(sync::SaveCache(root, entries, cache.ServerFiles), "save cache"); });
  double encode = Best(7, [&] { (void)sync::EncodeCache(cache); });
  fmt::print("first scan of {} files (all hashed): {:.1f} ms\n", n, first * 1e3);
  fmt::print(
      "no-change scan of {} files, cache of {} KiB loaded: {:.1f} ms (loading the cache {:.1f} ms), "
      "git status {:.1f} ms: {:.2f}x git's time (target <= 0.5x)\n",
      n, cache_bytes / 1024, scan * 1e3, load * 1e3, git * 1e3, scan / git);
  fmt::print(
      "saving that cache after a pass (atomic write with its flushes): {:.1f} ms, of which encoding {:.1f} "
      "ms\n",
      save * 1e3, encode * 1e3);
}

void ScalingBench(const std::string& tmp, const std::string& self) {
  for (int n : {1000, 10000, 100000}) {
    const std::string root = filepath::Join(tmp, fmt::format("tree{}", n));
    MakeTree(root, n);
    (void)FirstScan(root);
    SaveFullCache(root);
    double scan = Best(5, [&] { Must(LoadAndScan(root).error, "scan"); });
    fmt::print("no-change scan of {} files: {:.1f} ms, {:.2f} us a file\n", n, scan * 1e3, scan * 1e6 / n);
    if (n == 100000) {
      platform::ProcessSpec spec;
      spec.argv = {self, "--memory", root};
      auto got = platform::RunProcess(spec);
      Must(got.error(), "memory child");
      fmt::print("{}", got->out);
    }
    Must(fs.RemoveAll(root), "remove");
  }
}

// In a fresh process: the growth of the peak resident memory over the base for the scan (which
// reads the cache), what its records take, and what handing the entries and the cache out in
// their plain records (as the wire and the pass's other steps take them) adds on top.
int MemoryChild(const std::string& root) {
  const int64_t base = platform::ResidentBytes() / 1024;
  sync::ScanResult scan = LoadAndScan(root);
  const int64_t peak = platform::PeakResidentBytes() / 1024;
  const double n = static_cast<double>(scan.entries.size());
  const sync::CompactManifest& cache = scan.cache;
  const size_t records = cache.files.capacity() * sizeof(sync::CompactManifest::File) +
                         cache.serverFiles.capacity() * sizeof(sync::CompactManifest::Server) +
                         scan.entries.capacity() * sizeof(sync::ScanEntry);
  fmt::print(
      "peak memory of the {}-file scan (cache read included) above the base of {} KiB: {:.0f} bytes a "
      "file (target <= 300); of which kept: records {:.0f} bytes a file, their text {:.0f} bytes a file\n",
      scan.entries.size(), base, (peak - base) * 1024.0 / n, records / n, cache.strings.size() / n);
  const std::vector<protocol::FileEntry> entries = scan.FileEntries();
  const int64_t with_entries = platform::PeakResidentBytes() / 1024;
  const sync::CachedManifest plain = scan.cache.ToManifest();
  const int64_t with_cache = platform::PeakResidentBytes() / 1024;
  fmt::print(
      "  handed out as plain records: the entries as FileEntry raise the peak to {:.0f} bytes a file, the "
      "cache as CachedManifest too to {:.0f} bytes a file\n",
      (with_entries - base) * 1024.0 / n, (with_cache - base) * 1024.0 / n);
  return entries.size() + plain.Files.size() == 0 ? 1 : 0;
}

// Makes a tree of `n` files with its cache at `root` and scans it `times` times without a
// change, for a profiler to watch.
int ScanOnly(const std::string& root, int n, int times) {
  if (!platform::Exists(fs, root)) {
    MakeTree(root, n);
    (void)FirstScan(root);
    SaveFullCache(root);
  }
  double best = Best(times, [&] { Must(LoadAndScan(root).error, "scan"); });
  fmt::print("no-change scan of {}: best {:.1f} ms\n", root, best * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--memory") return MemoryChild(argv[2]);
  if (argc == 5 && std::string_view(argv[1]) == "--scan-only") {
    return ScanOnly(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  auto self = filepath::Abs(argv[0]);
  Must(self.error(), "abs");
  vq::testing::TempDir tmp;
  HashBench(tmp.path());
  GitBench(tmp.path());
  ScalingBench(tmp.path(), *self);
  return 0;
}
