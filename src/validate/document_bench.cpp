// Parse throughput on a generated campaign (NPCs, scenes and spell cards with frontmatter,
// callouts, bold-line headings, fences, links, images and wikilinks), beside the time cmark alone
// takes to parse and free the same documents. The last line prints Parse's time as a multiple of
// cmark's (the target is 2x at most).
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <fmt/format.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "validate/document.h"

namespace {

using vq::validate::Parse;

// Builds one NPC sheet. The name and the links follow from n; rng decides just the number of
// traits, and with it the length. Lines such as "**Skills**" stand alone and so count as bold-line
// headings, while "**Friendly.**" and "**Dagger.**" are followed by text and do not.
std::string npc(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> pick(1, 6);
  std::string name = fmt::format("Villager {}", n);
  std::string s = fmt::format(
      "---\ntype: npc\nname: {0}\ntags: [town, tavern]\n---\n# {0}\n\n*Medium humanoid (human), neutral "
      "good*\n\n"
      "## Description\n\n- Weathered hands and a quick smile.\n- Wears a green cloak with a *silver* clasp.\n"
      "- Keeps a ledger of every debt in [the ledger](../items/Ledger%20{1}.md).\n\n"
      "## Portrait\n\n![{0}](../images/villager-{1}.png)\n\n"
      "> [!vq-statblock] {0}\n> - **Armor Class** 12\n> - **Hit Points** 22 (4d8 + 4)\n> - **Speed** 30 "
      "ft.\n\n"
      "<!-- statblock: scale=1 columns=2 -->\n\n"
      "| STR | DEX | CON | INT | WIS | CHA |\n|---|---|---|---|---|---|\n| 10 (+0) | 14 (+2) | 12 (+1) | 11 "
      "(+0) | 13 (+1) "
      "| 16 (+3) |\n\n**Skills**\nPersuasion +5, Insight +3\n\n**Senses**\npassive Perception "
      "11\n\n**Languages**\nCommon, "
      "Halfling\n\n**Challenge Rating**\n1/2 (100 XP)\n\n## Traits\n\n**Friendly.** Everyone in town knows "
      "{0}.\n\n",
      name, n);
  // The draw sits in the loop's initialiser, so it is taken once per sheet and gives 1 to 6
  // traits.
  for (int i = 0, traits = pick(rng); i < traits; ++i) {
    // The modulus keeps the linked number within 0-499: for n = 1199 and i = 0 it is 1200 % 500 =
    // 200.
    s += fmt::format(
        "**Trait {}.** The villager *always* remembers a face, and mentions [[Villager {}]] often.\n\n", i,
        (n + i + 1) % 500);
  }
  s += "## Actions\n\n**Dagger.** *Melee Weapon Attack:* +4 to hit, reach 5 ft., one target. *Hit:* 4 (1d4 + "
       "2).\n\n";
  // Map names repeat after 40 sheets, so n = 41 embeds "Old Map 1.png" again.
  s += fmt::format(
      "## Voice\n\nSpeaks softly, in short sentences.\n\n> - \"Another round?\"\n> - \"Mind the cellar "
      "stairs.\"\n\n"
      "## Secrets\n\nOwes money to [[Goblin Boss#Tactics|the boss]] and hides a map: ![[Old Map {0}.png]]\n\n"
      "## Personality\n\nCheerful, a little nosy.\n\n## Connections\n\n- [[The Gilded Anchor]]\n- "
      "[[notes/Old Mill]]\n"
      "- [Harbour](../places/harbour.md)\n",
      n % 40);
  return s;
}

// Builds one scene of 3 to 10 rooms, by far the richest in callouts and section breaks. The rooms
// share one shape, so the draw from rng sets how long the scene gets.
std::string scene(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> pick(3, 10);
  std::string s =
      fmt::format("---\ntype: scene\n---\n# Scene {0}: The Old Mill\n\n*A cold wind blows.*\n\n", n);
  s += "> [!vq-callout] Read aloud\n> The mill wheel creaks in the dark. Water runs black beneath it.\n\n";
  for (int i = 0, rooms = pick(rng); i < rooms; ++i) {
    // Each room's first wikilink names the room after it, so the last one points at a room without
    // a section. Parse only records targets, so this costs nothing extra.
    s += fmt::format(
        "## Room {0}\n\nThe room smells of damp flour. A [ladder](../maps/mill.png#room-{0}) leads up, and a "
        "door "
        "leads to [[Room {1}]].\nSacks are piled against the wall; behind them lies a *hidden* hatch.\n\n"
        "**Treasure**\n- 2d6 gp\n- a `potion of healing`\n\n"
        "> [!vq-callout-section] Developments\n> If the party lingers, [[Goblin Boss]] arrives.\n\n---\n\n",
        i, i + 1);
  }
  // The wikilink and the bold text sit inside a fence, so Parse has to read past them without
  // reporting either.
  s += "```\nDM notes: [[Not A Link]] **not a heading**\n```\n\n";
  // The "=" underline makes this a second level-1 heading, the setext form beside the ATX one at
  // the top.
  s += fmt::format("Setext closing\n==============\n\nSee ![the map](../maps/mill-{}.png \"Mill\").\n",
                   n % 10);
  return s;
}

// Builds one spell card. It takes no rng: the text depends on n alone, with a level of 1 to 9 (n =
// 8 gives 9, n = 9 gives 1 again).
std::string spell(int n) {
  return fmt::format(
      "---\ntype: spell\n---\n# Spell {0}\n\n### Level\n{1}\n\n### School\nEvocation\n\n### Casting Time\n1 "
      "action\n\n"
      "### Range\n150 feet\n\n### Classes\n- Sorcerer\n- Wizard\n\n---\n\nA bright streak flashes from your "
      "pointing "
      "finger to a point you choose within range and then blossoms with a low roar into an explosion of "
      "flame. "
      "Each creature in a 20-foot-radius sphere centered on that point must make a Dexterity saving "
      "throw.\n\n"
      "**At Higher Levels.** When you cast this spell using a spell slot of 4th level or higher, the damage "
      "increases by 1d6 for each slot level above 3rd.\n",
      n, n % 9 + 1);
}

// About 8 MB of documents, the same on every run.
const std::vector<std::string>& campaign() {
  // Built on the first call and kept for the whole process. The benchmarks call campaign() ahead
  // of their timed loop, so the generation is not measured. npc and scene draw from one generator
  // in turn, so one more draw in either changes the documents that come after it.
  static const std::vector<std::string> docs = [] {
    std::mt19937 rng(20261215);
    std::vector<std::string> out;
    for (int i = 0; i < 1200; ++i) {
      out.push_back(npc(rng, i));
      out.push_back(scene(rng, i));
      out.push_back(spell(i));
    }
    return out;
  }();
  return docs;
}

// Walks the documents anew on each call, so it is called after the timed loop and not within it.
int64_t totalBytes() {
  int64_t total = 0;
  for (const std::string& d : campaign()) total += static_cast<int64_t>(d.size());
  return total;
}

// One iteration parses the whole campaign. Each Document is destroyed at the end of its statement,
// so the time includes freeing it, as the cmark benchmark includes cmark_node_free.
void BM_Parse(benchmark::State& state) {
  const auto& docs = campaign();
  for (auto _ : state) {
    for (const std::string& d : docs) benchmark::DoNotOptimize(Parse(d));
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
  state.counters["documents"] = static_cast<double>(docs.size());
}
// RatioReporter looks this benchmark up by its function name, so renaming it means changing the
// string in Finalize too.
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The baseline of the ratio: the same documents in the same order, parsed into a tree and freed
// with no walk over it.
void BM_CmarkAlone(benchmark::State& state) {
  const auto& docs = campaign();
  for (auto _ : state) {
    for (const std::string& d : docs) {
      cmark_node* root = cmark_parse_document(d.data(), d.size(), CMARK_OPT_DEFAULT);
      benchmark::DoNotOptimize(root);
      cmark_node_free(root);
    }
  }
  state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_CmarkAlone)->Unit(benchmark::kMillisecond);

// Hostile inputs of 0.1 and 1 MB, for Parse and for cmark alone: Parse's own share should grow
// with the size, not its square.
std::string hostile(int kind, int n) {
  // Each kind comes to about n bytes whatever its shape. Kind 0 spends 3 + 1 + 4 = 8 bytes per
  // level, hence n / 8; the others spend 3 bytes per step, hence n / 3. For n = 100000, kind 0 is
  // 12500 levels deep and 100006 bytes long with its outer link.
  std::string s;
  auto repeat = [&s](std::string_view piece, int times) {
    for (int i = 0; i < times; ++i) s.append(piece);
  };
  switch (kind) {
    case 0:  // images nested in images, with a blank before each
      s.append("[");
      repeat("![ ", n / 8);
      repeat("a", n / 8);
      repeat("](u)", n / 8);
      s.append("](l)\n");
      break;
    case 1:  // emphasis nested around a long text in a heading
      s.append("# ");
      repeat("*", n / 3);
      repeat("a", n / 3);
      repeat("*", n / 3);
      s.append("\n");
      break;
    default:  // wikilink openers that never close
      repeat("[[a", n / 3);
      break;
  }
  return s;
}

// Takes the kind and the size as its two arguments, in the order ArgNames gives them. The text is
// built before the loop and stays out of the time.
void BM_ParseHostile(benchmark::State& state) {
  const std::string doc = hostile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Parse(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
// The product of 3 kinds and 2 sizes gives 6 runs. A tenfold size should cost about tenfold time
// if the growth is linear.
BENCHMARK(BM_ParseHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

// Must keep the same arguments as BM_ParseHostile, so that each row has its counterpart to
// subtract or compare.
void BM_CmarkHostile(benchmark::State& state) {
  const std::string doc = hostile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) cmark_node_free(cmark_parse_document(doc.data(), doc.size(), CMARK_OPT_DEFAULT));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CmarkHostile)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{0, 1, 2}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

// The console report, followed by the ratio of the two benchmarks' times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Notes the times of each run before handing the runs on to the console report.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the mean stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      // A later run replaces an earlier one of the same name, so the mean, reported after the
      // single repetitions, is what remains. The hostile runs share one entry per function, as
      // their arguments are not part of this name; Finalize does not read them.
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Runs after the last report, when both times are known. Without both benchmarks, as when a
  // filter leaves one out, or with a zero cmark time to divide by, it prints no ratio.
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto parse = times_.find("BM_Parse");
    auto cmark = times_.find("BM_CmarkAlone");
    if (parse == times_.end() || cmark == times_.end() || cmark->second.real <= 0 || cmark->second.cpu <= 0)
      return;
    GetOutputStream() << fmt::format(
        "campaign: {} documents, {:.1f} MB; Parse takes {:.2f}x the CPU time of cmark alone ({:.2f}x in "
        "wall-clock "
        "time)\n",
        campaign().size(), static_cast<double>(totalBytes()) / 1e6, parse->second.cpu / cmark->second.cpu,
        parse->second.real / cmark->second.real);
  }

 private:
  // Times per iteration in the benchmark's own unit. Both benchmarks use milliseconds, so the
  // quotient needs no conversion.
  struct Times {
    double real, cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

// A main of its own is needed to pass the reporter in. Initialize takes the flags it knows out of
// argv, and whatever is left ends the program with status 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
