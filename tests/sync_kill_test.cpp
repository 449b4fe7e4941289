// vq sync killed with SIGKILL part-way, at seeded moments: every project file is whole (its old or
// its new content, never a part), nothing but sync's own hidden temporaries is left beside them,
// the lock the killed pass held runs out, and the next passes converge without losing an edit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/process.h"
#include "sync_machines.h"

namespace vq::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The lock of a killed pass lives this long: long enough to see it refuse the next pass, short
// enough for a test.
constexpr std::chrono::milliseconds kLockLifetime{2500};

// A temporary file of sync's atomic write: hidden, beside its target.
bool IsTemporary(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.starts_with(".") && name.find(".tmp") != std::string::npos;
}

const std::string kAnother = "Another sync is already running for this project — try again in a moment.\n";

class SyncKillTest : public SyncMachinesTest {
 protected:
  void SetUp() override {
    testing::TestServerOptions options;
    options.service.lock_lifetime = kLockLifetime;
    StartServer(options);
  }

  // Every version any machine wrote of each path, so a file after the kill can be checked
  // against them.
  void Wrote(Machine& m, const std::string& path, const std::string& content) {
    m.Write(path, content);
    versions_[path].insert(content);
  }

  // A pass after the kill: while the killed pass's lock lives, the service turns passes away
  // with the notice; then one completes. Returns its output.
  std::string SyncAfterKill(Machine& m) {
    const auto deadline = Clock::now() + kLockLifetime + std::chrono::seconds(5);
    for (;;) {
      ProgramRun r = m.Vq({"sync"});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      if (r.out.find(kAnother) == std::string::npos || Clock::now() > deadline) return r.out;
      ++refusals_;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::map<std::string, std::set<std::string>> versions_;
  int refusals_ = 0;
};

// The project both machines start from, and the changes each makes before the killed pass.
struct Scenario {
  static std::string Doc(int i, const std::string& v) { return fmt::format("# NPC {}\n\n{}\n", i, v); }
  static std::string Pic(int i, const std::string& v) {
    return "\x89PNG" + std::string(200 * 1024, char('a' + i)) + v;
  }
  static constexpr const char* kShared = "# Shared\n\nTop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd.\n";
  static constexpr const char* kSharedTop =
      "# Shared\n\nTop, laptop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd.\n";
  static constexpr const char* kSharedEnd =
      "# Shared\n\nTop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd, desktop.\n";
  static constexpr const char* kSharedBoth =
      "# Shared\n\nTop, laptop.\n\n## Middle\n\nMiddle.\n\n## End\n\nEnd, desktop.\n";
};

TEST_F(SyncKillTest, KilledPassesLeaveWholeFilesAndTheNextPassesConverge) {
  std::mt19937_64 seeds(20261215);
  int killed = 0, finishedFirst = 0;
  for (int seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    versions_.clear();
    auto laptopOwned = NewMachine("", fmt::format("Keep{}", seed));
    auto desktopOwned = NewMachine("", fmt::format("Keep{}", seed));
    Machine& laptop = *laptopOwned;
    Machine& desktop = *desktopOwned;
    desktop.Mkdir("");

    Tree want;
    auto both = [&](Machine& m, const std::string& path, const std::string& content) {
      Wrote(m, path, content);
      want[path] = content;
    };
    both(laptop, "shared.md", Scenario::kShared);
    for (int i = 0; i < 40; ++i) both(laptop, fmt::format("npcs/npc-{:02}.md", i), Scenario::Doc(i, "v1"));
    for (int i = 0; i < 4; ++i) both(laptop, fmt::format("art/pic-{}.png", i), Scenario::Pic(i, "v1"));
    laptop.Sync();
    desktop.Sync();
    ASSERT_EQ(Hashes(desktop.ReadTree()), Hashes(laptop.ReadTree()));

    // The desktop's changes reach the service first, so the laptop's pass pulls them too.
    for (int i = 20; i < 25; ++i)
      both(desktop, fmt::format("npcs/npc-{:02}.md", i), Scenario::Doc(i, "desktop"));
    for (int i = 0; i < 10; ++i)
      both(desktop, fmt::format("desk/d-{}.md", i), Scenario::Doc(100 + i, "desktop"));
    both(desktop, "art/pic-3.png", Scenario::Pic(3, "desktop"));
    Wrote(desktop, "shared.md", Scenario::kSharedEnd);
    desktop.Remove("npcs/npc-25.md");
    want.erase("npcs/npc-25.md");
    const auto start = Clock::now();
    desktop.Sync();
    const auto passTime = Clock::now() - start;

    for (int i = 0; i < 20; ++i)
      both(laptop, fmt::format("npcs/npc-{:02}.md", i), Scenario::Doc(i, "laptop"));
    for (int i = 0; i < 30; ++i)
      both(laptop, fmt::format("lap/l-{:02}.md", i), Scenario::Doc(200 + i, "laptop"));
    both(laptop, "art/pic-0.png", Scenario::Pic(0, "laptop"));
    both(laptop, "art/new.png", Scenario::Pic(5, "laptop"));
    Wrote(laptop, "shared.md", Scenario::kSharedTop);
    want["shared.md"] = Scenario::kSharedBoth;
    versions_["shared.md"].insert(Scenario::kSharedBoth);
    for (int i = 30; i < 35; ++i) {
      laptop.Remove(fmt::format("npcs/npc-{:02}.md", i));
      want.erase(fmt::format("npcs/npc-{:02}.md", i));
    }
    laptop.Move("npcs/npc-35.md", "npcs/renamed-35.md");
    want["npcs/renamed-35.md"] = want["npcs/npc-35.md"];
    versions_["npcs/renamed-35.md"].insert(want["npcs/npc-35.md"]);
    want.erase("npcs/npc-35.md");

    // Kill the laptop's pass somewhere between its start and a little past the desktop's time.
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
        passTime * std::uniform_real_distribution<double>(0.05, 1.5)(seeds));
    auto process = platform::Process::Start(laptop.runner().Spec(VqProgram(), {"sync"}, laptop.dir()));
    ASSERT_OK(process);
    std::this_thread::sleep_for(delay);
    ASSERT_OK((*process)->Kill());
    auto ended = (*process)->Communicate({}, std::chrono::seconds(30));
    ASSERT_OK(ended);
    (ended->exit_code == -1 ? killed : finishedFirst)++;

    // Whole files only: each is a version some machine wrote; anything else is a hidden
    // temporary of the atomic write.
    for (const auto& [path, content] : laptop.ReadTree()) {
      if (path.ends_with("/")) continue;
      if (IsTemporary(path)) continue;
      auto known = versions_.find(path);
      ASSERT_NE(known, versions_.end())
          << "unexpected file " << path << " after a kill at " << delay.count() << " ms";
      EXPECT_TRUE(known->second.contains(content))
          << path << " is not whole after a kill at " << delay.count() << " ms";
    }

    // What the passes after the kill said, for the failure messages.
    std::string passes = "killed pass: " + ended->out + "laptop: " + SyncAfterKill(laptop);
    for (int round = 0; round < 4; ++round) {
      const std::string d = desktop.Sync(), l = laptop.Sync();
      passes += "desktop: " + d + "laptop: " + l;
      if (d == "Already up to date.\n" && l == "Already up to date.\n") break;
    }
    for (const std::string folder : {"npcs/", "art/", "desk/", "lap/"}) want[folder] = "";
    Tree laptopTree = laptop.ReadTree();
    std::erase_if(laptopTree, [](const auto& kv) { return IsTemporary(kv.first); });
    // Compared by hash: the pictures are large.
    EXPECT_EQ(Hashes(laptopTree), Hashes(want)) << "after a kill at " << delay.count() << " ms\n" << passes;
    EXPECT_EQ(Hashes(desktop.ReadTree()), Hashes(want)) << "after a kill at " << delay.count() << " ms\n"
                                                        << passes;
  }
  RecordProperty("kills", fmt::format("{} killed, {} finished before the kill, {} passes refused by the lock",
                                      killed, finishedFirst, refusals_));
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace vq::e2e
