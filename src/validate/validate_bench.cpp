// What `vq validate` does to a campaign of 5,000 generated documents (0.5 to 8 KB each, with
// frontmatter, links, images and wikilinks that resolve, a few that do not, folder defaults and
// menus): the card layouts, the document rules with their link checks, and the portability
// walk. Prints documents per second, wall-clock and processor time, and the split between
// parsing (reading and parsing, on the same threads, the documents whose links are checked,
// which are the ones validation parses) and the rest. Then the time
// and peak resident memory of one 50 MB document. Figures only; nothing is asserted.
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/parallel_for.h"
#include "platform/memory.h"
#include "ruleset/schema_decode.h"
#include "ruleset/schema_registry.h"
#include "testsupport/bench_timing.h"
#include "testsupport/test_util.h"
#include "validate/card_layouts.h"
#include "validate/document.h"
#include "validate/document_rules.h"
#include "validate/file_index.h"
#include "validate/folder_defaults.h"
#include "validate/portability.h"
#include "validate/project_validation.h"
#include "validate/walk.h"

namespace {

using namespace vq;
using vq::testing::BenchClock;
using vq::testing::CpuSeconds;
using vq::testing::Seconds;

constexpr int kDocuments = 5000;
constexpr int kFolders = 50;

constexpr char kRuleset[] = R"(ruleset: bench
dir_pattern: npcs
label: NPC
rules:
  links: checked
---
ruleset: bench
dir_pattern: scenes
label: Scene
rules:
  links: checked
---
ruleset: bench
dir_pattern: spells
label: Spell
card:
  layout: spell-layout
)";

// One document of about `size` bytes in folder `folder`, linking to its neighbours.
std::string document(std::mt19937& rng, int n, int folder, std::size_t size) {
  static const char* kTypes[] = {"npc", "scene", "spell", ""};
  std::string type = kTypes[n % 4];
  std::string s = type.empty() ? "" : fmt::format("---\ntype: {}\ntags: [bench, {}]\n---\n", type, n % 7);
  s += fmt::format("# Document {}\n\n*A line of flavour for document {}.*\n\n", n, n);
  std::uniform_int_distribution<int> pick(0, kDocuments - 1);
  for (int section = 0; s.size() < size; ++section) {
    int other = pick(rng);
    s += fmt::format(
        "## Section {0}\n\nThe party meets [[doc-{1}]] near [the mill](../f{2}/doc-{3}.md#section-1), "
        "sees ![map](../maps/map-{4}.png) and reads [[Doc-{5}#Section 2|the notes]]. Nothing here is a link: "
        "`roll[2]`, https://example.com, <mailto:gm@example.com>.\n\n"
        "**Tactics**\n- Hold the bridge.\n- Fall back to [the inn](../f{6}/doc-{7}.md).\n\n",
        section, other, other % kFolders, other, other % 20, pick(rng), folder, n);
  }
  if (n % 250 == 0) s += "[Gone](missing.md) [[Nobody Knows]]\n";
  return s;
}

std::string campaign(const vq::testing::TempDir& dir) {
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::size_t> size(512, 8192);
  const std::string root = dir.Mkdir("campaign");
  dir.Mkdir("campaign/Library");
  for (int i = 0; i < 20; ++i) dir.Write(fmt::format("campaign/maps/map-{}.png", i), "png");
  for (int f = 0; f < kFolders; ++f) {
    if (f % 10 == 0)
      dir.Write(fmt::format("campaign/f{}/metadata.md", f), "---\ndefaultType: npc\nicon: users\n---\n");
  }
  dir.Write("campaign/menus/npcs/appearance.md", "- tall\n");
  for (int n = 0; n < kDocuments; ++n) {
    const int folder = n % kFolders;
    std::string text = document(rng, n, folder, size(rng));
    dir.Write(fmt::format("campaign/f{}/doc-{}.md", folder, n), text);
    if (n % 500 == 0)
      dir.Write(fmt::format("campaign/f{}/Doc {}.md", (folder + 1) % kFolders, n), "# Twin\n");
  }
  return root;
}

struct Timing {
  double wall = 0, cpu = 0;
  std::size_t findings = 0;
};

Timing timeIt(const std::function<std::size_t()>& f) {
  double cpu0 = CpuSeconds(false);
  auto start = BenchClock::now();
  std::size_t n = f();
  return Timing{Seconds(BenchClock::now() - start), CpuSeconds(false) - cpu0, n};
}

}  // namespace

int main() {
  auto loaded = ruleset::DecodeRuleset(kRuleset);
  MustSucceed(loaded.error(), "decoding the bench ruleset");
  ruleset::InstallSchemas(std::move(*loaded));

  vq::testing::TempDir dir;
  const std::string root = campaign(dir);
  auto& fs = platform::FileSystem::Default();
  const std::vector<std::string> files = validate::markdownFiles(root, fs);
  std::size_t bytes = 0;

  // Warm the page cache and the allocator once, as a second run of the command would find them.
  (void)validate::ValidateProject(root);

  const validate::FolderDefaults defaults = validate::buildFolderDefaults(root);
  std::vector<std::string> parsed;
  for (const std::string& file : files) {
    auto text = fs.ReadFile(file);
    if (!text.ok()) continue;
    bytes += text->size();
    auto schema = validate::schemaForFile(*text, defaults, validate::relToRoot(root, file));
    if (schema != nullptr && schema->rules.LinksChecked()) parsed.push_back(file);
  }

  Timing parse = timeIt([&] {
    std::vector<std::size_t> links(parsed.size());
    ParallelFor(parsed.size(), workerThreads(parsed.size()), [&](std::size_t i) {
      auto text = fs.ReadFile(parsed[i]);
      if (text.ok()) links[i] = validate::Parse(*text).Links.size();
    });
    std::size_t n = 0;
    for (std::size_t l : links) n += l;
    return n;
  });
  Timing total = timeIt([&] {
    std::size_t n = validate::ValidateCardLayouts(root).size();
    n += validate::ValidateProject(root).size();
    return n + validate::CheckPortability(root, root).size();
  });

  // The single-threaded passes around the pool, each on its own.
  Timing index = timeIt([&] { return validate::BuildFileIndex(root).Resolve("doc-1.md").size(); });
  Timing folders = timeIt([&] {
    validate::FolderDefaults d = validate::buildFolderDefaults(root);
    return d.resolve("f10").size();
  });
  Timing portability = timeIt([&] { return validate::CheckPortability(root, root).size(); });

  fmt::print("campaign: {} documents, {:.1f} MB, {} threads\n", files.size(),
             static_cast<double>(bytes) / 1e6, workerThreads(files.size()));
  fmt::print("validate: {:.3f} s wall, {:.3f} s CPU, {:.0f} documents/s, {} findings\n", total.wall,
             total.cpu, static_cast<double>(files.size()) / total.wall, total.findings);
  fmt::print(
      "  parsing (read + Parse of the {} documents whose links are checked): {:.3f} s wall, {:.3f} s CPU\n",
      parsed.size(), parse.wall, parse.cpu);
  fmt::print("  rules and walks (the rest): {:.3f} s wall, {:.3f} s CPU\n",
             std::max(0.0, total.wall - parse.wall), std::max(0.0, total.cpu - parse.cpu));
  fmt::print(
      "    of which single-threaded: file index {:.3f} s, folder defaults {:.3f} s, portability {:.3f} s\n",
      index.wall, folders.wall, portability.wall);

  vq::testing::TempDir bigDir;
  const std::string big = "---\ntype: npc\n---\n# Huge\n" +
                          std::string(50 << 20, 'a').replace(1000, 30, "\n\n[x](gone.md) [[Nobody]]\n\n") +
                          "\n";
  bigDir.Write("Library/npcs/huge.md", big);
  const int64_t before = platform::PeakResidentBytes();
  Timing huge = timeIt([&] { return validate::ValidateProject(bigDir.path()).size(); });
  fmt::print("50 MB document: {:.3f} s wall, {} findings, peak resident {:.0f} MB (was {:.0f} MB before)\n",
             huge.wall, huge.findings, static_cast<double>(platform::PeakResidentBytes()) / 1e6,
             static_cast<double>(before) / 1e6);
  return 0;
}
