// Figures for vq mv: renaming and moving a document that 500 documents of a 5,000-document
// project refer to (relative links with anchors, wikilinks, bare names), the whole command as it
// runs in vq (finding the references, rewriting them, moving the file). Target: under 0.3 s.
// Wall time and the processor time of this process are printed for each run, and the number of
// processors, since the search for referring documents uses every one. The project is made in a
// temporary folder and removed. Before each run the system writes out what the previous one
// left in memory (`sync`): ext4 writes a file out at once when it is truncated and rewritten
// while its last contents are still waiting to be written, which would time the previous run's
// writes rather than this one. Prints figures; asserts nothing.
#include <fmt/format.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/mv_command.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "testsupport/bench_timing.h"
#include "testsupport/test_util.h"

namespace {

using namespace vq;
using Clock = vq::testing::BenchClock;
platform::FileSystem& fs = platform::FileSystem::Default();

constexpr int kDocuments = 5000;
constexpr int kReferring = 500;

std::string Document(int i) {
  std::string s = fmt::format(
      "---\ntype: npc\n---\n# Villager {0}\n\n*Medium humanoid (human), neutral good*\n\n## Description\n\n"
      "- Weathered hands and a quick smile.\n- Owes money to [[villager-{1}]] and [the "
      "mill](../../Library/Scenes/"
      "mill.md).\n\n## Voice\n\nSpeaks softly, in short sentences, and remembers every face.\n",
      i, (i + 1) % kDocuments);
  if (i % (kDocuments / kReferring) == 0) {
    s += "\n## Connections\n\n- Works for [Tanner](../../Library/NPCs/tanner.md#voice).\n"
         "- Fears [[tanner]] and [[Tanner#Secrets|the tanner]]; ask [him](tanner).\n";
  }
  return s;
}

void Must(const Error& err, std::string_view what) { MustSucceed(err, what); }

void MakeProject(const std::string& root) {
  std::set<std::string> made;
  auto write = [&](const std::string& rel, const std::string& content) {
    const std::string path = filepath::Join(root, filepath::FromSlash(rel));
    if (made.insert(filepath::Dir(path)).second) Must(fs.MkdirAll(filepath::Dir(path), 0755), "mkdir");
    Must(fs.WriteFile(path, content, 0644), "write");
  };
  write("Library/NPCs/tanner.md", "# Tanner\n\n[The mill](../Scenes/mill.md)\n");
  write("Library/Scenes/mill.md", "# The mill\n");
  for (int i = 0; i < kDocuments; ++i) {
    write(fmt::format("Campaign-{}/session-{}/villager-{}.md", i / 1000, (i / 50) % 20 + 1, i), Document(i));
  }
}

}  // namespace

int main() {
  vq::testing::TempDir tmp;
  const std::string root = tmp.path();
  MakeProject(root);
  fmt::print("vq mv in a project of {} documents, {} of which refer to the moved one; {} processors\n",
             kDocuments + 2, kReferring, std::thread::hardware_concurrency());
  // Back and forth: a rename across folders (every kind of reference changes), then back.
  const std::pair<const char*, const char*> moves[] = {
      {"Library/NPCs/tanner.md", "Campaign-0/old-tanner.md"},
      {"Campaign-0/old-tanner.md", "Library/NPCs/tanner.md"},
  };
  for (int run = 0; run < 6; ++run) {
    const auto& [from, to] = moves[run % 2];
    platform::ProcessSpec flush;
    flush.argv = {"sync"};
    (void)platform::RunProcess(flush);
    std::ostringstream out, err;
    const double cpu = vq::testing::CpuSeconds(false);
    const auto start = Clock::now();
    Must(cli::RunMv(root, from, to, cli::MvMode::kApply, cli::MvOverwrite::kRefuse, out, err), "mv");
    const double wall = vq::testing::Seconds(Clock::now() - start);
    const std::string summary = out.str();
    const std::string counts = summary.substr(
        summary.find("Rewrote"), summary.find('\n', summary.find("Rewrote")) - summary.find("Rewrote"));
    fmt::print("  mv {} -> {}: {:.3f} s wall, {:.3f} s processor ({})\n", from, to, wall,
               vq::testing::CpuSeconds(false) - cpu, counts);
  }
  return 0;
}
