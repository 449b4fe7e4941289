// The background engine with a hand-driven clock against a real tomekeep-server. Most tests
// stand a scripted pass in for Run and a hand-fed watcher in for the file system's, so that
// every trigger and every wait is exact; the last ones run the real pass and watcher.
#include "sync/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <sstream>

#include "httpx/errors.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sync/local_lock.h"
#include "sync/status_file.h"
#include "testsupport/home_fixture.h"
#include "testsupport/server_fixture.h"

namespace vq::sync {
namespace {

using namespace std::chrono_literals;
using platform::WatchEvent;

// Stands in for the file system's watcher: the test feeds it events on its own thread.
struct FakeWatch {
  platform::FileWatcher::EventFunc onEvent;
  std::string root;

  void Emit(std::string_view rel, WatchEvent::Kind kind = WatchEvent::Kind::kWrite) {
    onEvent({kind, rel.empty() ? "" : filepath::Join(root, filepath::FromSlash(rel))});
  }
};

class FakeWatcher final : public platform::FileWatcher {
 public:
  explicit FakeWatcher(FakeWatch& hub) : hub_(hub) {}
  Error WatchTree(const std::string& root, DirFilter) override {
    hub_.root = root;
    return Error();
  }
  void Close() override {}

 private:
  FakeWatch& hub_;
};

// Stands in for Run: counts the passes and answers with what `answer` gives for the n-th (from 1).
struct ScriptedPass {
  std::atomic<int> calls{0};
  std::function<Result<SyncResult>(int n, const ProgressFunc& progress)> answer =
      [](int, const ProgressFunc&) { return Result<SyncResult>(SyncResult{}); };

  PassFunc Func() {
    return [this](const std::string&, std::string_view, Client&, bool, const ProgressFunc& progress,
                  std::ostream&) { return answer(++calls, progress); };
  }
};

class EngineTest : public config::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto started = testing::TestServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
    root_ = tmp_.Mkdir("dragons");
    PushFromElsewhere("seed.md");  // the project exists on the service
  }

  // A client that gives up on the first failure, without waiting.
  Client NewMachine() const {
    Client client = NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    client.HTTP.MaxAttempts = 1;
    client.HTTP.Sleep = [](httpx::Duration) {};
    return client;
  }

  std::unique_ptr<SyncEngine> NewEngine(ScriptedPass* pass, const std::string& project = "Dragons") {
    EngineOptions options;
    options.clock = &clock_;
    if (pass != nullptr) options.pass = pass->Func();
    options.watcher = [this](platform::FileWatcher::EventFunc onEvent, platform::FileWatcher::ErrorFunc) {
      watch_.onEvent = std::move(onEvent);
      return Result<std::unique_ptr<platform::FileWatcher>>(std::make_unique<FakeWatcher>(watch_));
    };
    options.out = &out_;
    options.err = &err_;
    return std::make_unique<SyncEngine>(root_, project, NewMachine(), false, std::move(options));
  }

  // Moves the clock and waits for the engine to finish what that triggered.
  void Advance(SyncEngine& engine, EngineDuration d) {
    clock_.Advance(d);
    engine.WaitIdle();
  }

  // Another machine syncs a new file of its own into the project.
  void PushFromElsewhere(std::string_view name) {
    testing::TempDir other;
    other.Write(name, "# elsewhere\n");
    Client client = NewMachine();
    std::ostringstream ignored;
    ASSERT_OK(sync::Run(other.path(), "Dragons", client, false, nullptr, ignored));
  }

  std::unique_ptr<testing::TestServer> server_;
  std::string root_;
  ManualClock clock_;
  FakeWatch watch_;
  std::ostringstream out_, err_;  // read once the engine is idle or stopped
};

TEST_F(EngineTest, StartRunsAPassKeepsTheStatusFileAndStopTidiesUp) {
  ScriptedPass pass;
  pass.answer = [](int, const ProgressFunc&) {
    SyncResult r;
    r.Pushed = 2;
    r.Pulled = 1;
    r.Merged = 1;
    r.Displaced = 1;
    return Result<SyncResult>(r);
  };
  std::vector<SyncStatus> seen;
  auto engine = NewEngine(&pass);
  engine->OnStatusChange([&](const SyncStatus& s) { seen.push_back(s); });

  ASSERT_OK(engine->Start());
  EXPECT_EQ(pass.calls, 1);
  SyncStatus s = engine->Status();
  EXPECT_TRUE(s.Running);
  EXPECT_EQ(s.Project, "Dragons");
  EXPECT_EQ(s.RootDir, root_);
  EXPECT_EQ(s.LastSyncAt, clock_.Now());
  EXPECT_EQ((std::vector<int>{s.FilesPushed, s.FilesPulled, s.Merged, s.Displaced}),
            (std::vector<int>{2, 1, 1, 1}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), s);

  auto records = ReadAllStatus({});
  ASSERT_OK(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_TRUE((*records)[0].Running);
  EXPECT_EQ((*records)[0].PID, platform::ProcessId());
  EXPECT_EQ((*records)[0].FilesPushed, 2);
  EXPECT_EQ((*records)[0].LastSyncAt, clock_.Now());

  Error again = engine->Start();
  EXPECT_EQ(again.message(), "engine already running");
  EXPECT_TRUE(engine->Status().Running);

  engine->Stop();
  EXPECT_FALSE(engine->Status().Running);
  EXPECT_FALSE(seen.back().Running);
  EXPECT_EQ(out_.str(), "\nStopping watch...\n");
  EXPECT_FALSE(platform::FileSystem::Default().Stat(statusPath(root_)).ok());
  EXPECT_FALSE(platform::FileSystem::Default().Stat(lockPath(root_)).ok());
  engine->Stop();  // a stopped engine ignores it

  // It can be started again, and SyncNow before any start is ignored.
  auto fresh = NewEngine(&pass);
  fresh->SyncNow();
  ASSERT_OK(fresh->Start());
  fresh->WaitIdle();
  EXPECT_EQ(pass.calls, 2);
}

TEST_F(EngineTest, AFailedStartReportsWhyAndMayBeRetried) {
  ScriptedPass pass;
  // Another running process holds the local lock: this test's own process.
  ASSERT_OK(AcquireLock(root_));
  auto engine = NewEngine(&pass);
  Error refused = engine->Start();
  EXPECT_EQ(refused.message(), "another sync process is running for this project (PID " +
                                   std::to_string(platform::ProcessId()) + ")");
  EXPECT_EQ(pass.calls, 0);
  ReleaseLock(root_);

  // A project the service does not know is made by the first pass; when that pass does not
  // make it, there is nothing to watch.
  auto unknown = NewEngine(&pass, "Nowhere");
  EXPECT_EQ(unknown->Start().message(), "project not found: POST /api/sync/diff");
  EXPECT_EQ(pass.calls, 1);
  EXPECT_FALSE(platform::FileSystem::Default().Stat(lockPath(root_)).ok());

  // The service cannot be reached: the start fails with its error, and the lock is let go.
  server_->Stop();
  Error unreachable = engine->Start();
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(engine->Status().LastError, unreachable.message());
  EXPECT_FALSE(engine->Status().Running);
  EXPECT_FALSE(platform::FileSystem::Default().Stat(lockPath(root_)).ok());
  EXPECT_EQ(pass.calls, 1);
}

TEST_F(EngineTest, LocalChangesSettleForASecondBeforeOnePass) {
  ScriptedPass pass;
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());

  watch_.Emit("npcs/goblin.md");
  Advance(*engine, 500ms);
  watch_.Emit("npcs/goblin.md");
  Advance(*engine, 900ms);  // 1.4 s after the first save, 0.9 s after the second
  EXPECT_EQ(pass.calls, 1);
  Advance(*engine, 100ms);
  EXPECT_EQ(pass.calls, 2);
  EXPECT_EQ(out_.str(), "Local changes detected, syncing...\n");

  // A lost-events notice asks for a pass like any change.
  watch_.Emit("", WatchEvent::Kind::kRescan);
  Advance(*engine, 1s);
  EXPECT_EQ(pass.calls, 3);
}

TEST_F(EngineTest, ChangesToBookkeepingTrashAndIgnoredPathsStartNoPass) {
  tmp_.Write("dragons/.vqignore", "drafts/\n*.tmp\n");
  ScriptedPass pass;
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());
  struct Case {
    std::string rel;
    bool starts;
  };
  const Case cases[] = {
      {".vq", false},
      {".vq/manifest.json", false},
      {".vq-trash", false},
      {".vq-trash/20240101-000000/npcs/orc.md", false},
      {".git/index", false},
      {"node_modules/x/index.js", false},
      {"npcs/.DS_Store", false},
      {"drafts/idea.md", false},
      {"npcs/goblin.tmp", false},
      {"npcs/goblin.md", true},
      {".vqignore", true},
      {"campaigns/new-folder", true},
      {"npcs/.goblin.md", true},  // hidden files are the scan's to judge
  };
  for (const Case& c : cases) {
    const size_t before = clock_.Pending();
    watch_.Emit(c.rel);
    EXPECT_EQ(clock_.Pending() > before, c.starts) << c.rel;
    Advance(*engine, 1s);
  }
  EXPECT_EQ(pass.calls, 1 + 4);
}

TEST_F(EngineTest, ServerChangesTriggerAPassButTheFirstCheckOnlyRemembers) {
  ScriptedPass pass;
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());

  PushFromElsewhere("before-first-check.md");
  Advance(*engine, checkInterval);
  Advance(*engine, checkInterval);
  EXPECT_EQ(pass.calls, 1);

  PushFromElsewhere("later.md");
  Advance(*engine, checkInterval - 1s);
  EXPECT_EQ(pass.calls, 1);
  Advance(*engine, 1s);
  EXPECT_EQ(pass.calls, 2);
  EXPECT_EQ(out_.str(), "Server changes detected, syncing...\n");
  Advance(*engine, checkInterval);
  EXPECT_EQ(pass.calls, 2);
}

TEST_F(EngineTest, ALockHeldElsewhereIsRetriedAfterTheSuggestedOrDefaultWait) {
  struct Case {
    EngineDuration suggested;
    EngineDuration retry;
    std::string shown;
  };
  const Case cases[] = {
      {500ms, 3s, "3s"}, {45s, 3s, "3s"},   {10s, 10s, "10s"},
      {1s, 1s, "1s"},    {30s, 30s, "30s"}, {0s, 3s, "3s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ScriptedPass pass;
    const Error held = httpx::SyncInProgressError{"desktop-0a1b2c", c.suggested}.ToError();
    pass.answer = [&](int n, const ProgressFunc&) {
      return n == 1 ? Result<SyncResult>(held) : SyncResult{};
    };
    out_.str("");
    auto engine = NewEngine(&pass);
    ASSERT_OK(engine->Start());
    EXPECT_EQ(out_.str(), "Sync deferred (" + held.message() + "); retrying in " + c.shown + "\n");
    EXPECT_EQ(engine->Status().LastError, "");
    EXPECT_FALSE(engine->Status().LastSyncAt.has_value());

    Advance(*engine, c.retry - 1ms);
    EXPECT_EQ(pass.calls, 1);
    Advance(*engine, 1ms);
    EXPECT_EQ(pass.calls, 2);
    EXPECT_TRUE(engine->Status().LastSyncAt.has_value());
    engine->Stop();
  }
}

TEST_F(EngineTest, FailuresAreReportedAndAGoneProjectEndsThePasses) {
  ScriptedPass pass;
  httpx::PlanRequiredError plan;
  plan.Message = "your plan holds 3 projects";
  plan.BillingURL = "https://app.example.com/billing";
  httpx::ProjectUnavailableError gone;
  gone.Reason = "superseded";
  pass.answer = [&](int n, const ProgressFunc&) -> Result<SyncResult> {
    switch (n) {
      case 2:
        return plan.ToError();
      case 3:
        return SyncResult{};
      case 4:
        return gone.ToError();
      default:
        return Error::New("disk on fire");
    }
  };
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());
  EXPECT_EQ(engine->Status().LastError, "disk on fire");
  EXPECT_EQ(engine->Status().LastSyncAt, clock_.Now());

  Advance(*engine, 5s);
  engine->SyncNow();
  engine->WaitIdle();
  SyncStatus s = engine->Status();
  EXPECT_EQ(s.LastError, plan.ToError().message());
  EXPECT_EQ(s.UpgradeURL, plan.BillingURL);
  EXPECT_EQ(s.LastSyncAt, clock_.Now());

  engine->SyncNow();
  engine->WaitIdle();
  EXPECT_EQ(engine->Status().LastError, "");
  EXPECT_EQ(engine->Status().UpgradeURL, "");

  engine->SyncNow();
  engine->WaitIdle();
  EXPECT_EQ(engine->Status().LastError, gone.ToError().message());
  // Nothing starts another pass now, yet the engine goes on.
  engine->SyncNow();
  engine->WaitIdle();
  watch_.Emit("npcs/goblin.md");
  Advance(*engine, 1s);
  Advance(*engine, checkInterval);
  PushFromElsewhere("x.md");
  Advance(*engine, checkInterval);
  EXPECT_EQ(pass.calls, 4);
  EXPECT_TRUE(engine->Status().Running);
  EXPECT_EQ(out_.str(),
            "Sync error: disk on fire\nOn-demand sync requested, syncing...\nSync error: " +
                plan.ToError().message() +
                "\nOn-demand sync requested, syncing...\nOn-demand sync requested, syncing...\nSync error: " +
                gone.ToError().message() +
                "\nOn-demand sync requested, syncing...\nLocal changes detected, syncing...\n"
                "Server changes detected, syncing...\n");
}

TEST_F(EngineTest, ThreeMinutesWithoutASignOfLifeRaiseOneStallWarning) {
  ScriptedPass pass;
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());
  server_->Stop();

  Advance(*engine, 2 * checkInterval);
  EXPECT_EQ(err_.str(), "");
  Advance(*engine, checkInterval);
  const std::string message =
      "Sync stalled: no watcher or server activity in 3m0s — process was likely suspended by macOS. Tell "
      "Ostrel.";
  EXPECT_EQ(err_.str(), "STALL: engine \"Dragons\" — " + message + "\n");
  EXPECT_EQ(engine->Status().LastError, message);
  EXPECT_NE(out_.str().find("Server check error: "), std::string::npos);

  Advance(*engine, 2 * checkInterval);
  EXPECT_EQ(err_.str(), "STALL: engine \"Dragons\" — " + message + "\n");

  // An event, even one that starts no pass, re-arms the warning; the message stays meanwhile.
  watch_.Emit(".vq/manifest.json");
  Advance(*engine, 2 * checkInterval);
  EXPECT_EQ(engine->Status().LastError, message);
  Advance(*engine, checkInterval);
  EXPECT_EQ(err_.str(),
            "STALL: engine \"Dragons\" — " + message + "\nSTALL: engine \"Dragons\" — " + message + "\n");
  EXPECT_EQ(pass.calls, 1);
}

TEST_F(EngineTest, RequestsWhileAPassRunsBecomeOneMorePass) {
  ScriptedPass pass;
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  pass.answer = [&](int n, const ProgressFunc&) {
    if (n == 2) {
      std::unique_lock<std::mutex> lock(mu);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return Result<SyncResult>(SyncResult{});
  };
  auto engine = NewEngine(&pass);
  ASSERT_OK(engine->Start());
  engine->SyncNow();
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return inside; });
  }
  for (int i = 0; i < 5; ++i) engine->SyncNow();
  watch_.Emit("a.md");
  clock_.Advance(1s);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
    cv.notify_all();
  }
  engine->WaitIdle();
  // The pending request and the pending local change: two passes, one each.
  EXPECT_EQ(pass.calls, 4);
}

TEST_F(EngineTest, ProgressReachesObserversOncePerPercentOnlyWhileAPassRuns) {
  ScriptedPass pass;
  pass.answer = [](int, const ProgressFunc& progress) {
    for (int64_t done : {0, 1, 1, 2, 2}) progress(SyncProgress{done, 200, 0, 0});
    progress(SyncProgress{2, 200, 0, 0});
    return Result<SyncResult>(SyncResult{});
  };
  std::vector<std::optional<SyncProgress>> seen;  // outlives the engine, which reports its stop
  auto engine = NewEngine(&pass);
  engine->OnStatusChange([&](const SyncStatus& s) { seen.push_back(s.Progress); });
  ASSERT_OK(engine->Start());
  // 0 % (from none) once, though 0.5 % came too; 1 % once; then the pass's end and the start.
  const std::vector<std::optional<SyncProgress>> want = {
      SyncProgress{0, 200, 0, 0}, SyncProgress{2, 200, 0, 0}, std::nullopt, std::nullopt};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(engine->Status().Progress.has_value());
}

// The real pass and the real watcher, with the real clock's settle time replaced by the hand-
// driven one: files a pass writes bring one more pass, which finds nothing, and no more.
TEST_F(EngineTest, ARealPassPullsAndItsOwnWritesDoNotKeepItBusy) {
  tmp_.Write("dragons/npcs/goblin.md", "# Goblin\n");
  EngineOptions options;
  options.clock = &clock_;
  options.out = &out_;
  options.err = &err_;
  SyncEngine engine(root_, "Dragons", NewMachine(), false, std::move(options));
  ASSERT_OK(engine.Start());
  EXPECT_EQ(engine.Status().FilesPushed, 1);

  PushFromElsewhere("npcs/orc.md");
  const uint64_t before = clock_.TimersSet();
  engine.SyncNow();
  engine.WaitIdle();
  EXPECT_EQ(engine.Status().FilesPulled, 1);
  EXPECT_EQ(tmp_.Read("dragons/npcs/orc.md"), "# elsewhere\n");

  // The pulled file's events arrive from the watcher's thread: settle timers follow, one for
  // each, until the burst is over.
  ASSERT_TRUE(clock_.WaitForTimersSet(before + 1, 5s));
  while (clock_.WaitForTimersSet(clock_.TimersSet() + 1, 200ms)) {
  }
  Advance(engine, 1s);
  EXPECT_NE(out_.str().find("Local changes detected, syncing...\nAlready up to date.\n"), std::string::npos)
      << out_.str();
  EXPECT_EQ(engine.Status().FilesPulled, 0);
  EXPECT_EQ(engine.Status().LastError, "");

  // That pass wrote only bookkeeping: no settle timer comes after it.
  const uint64_t after = clock_.TimersSet();
  EXPECT_FALSE(clock_.WaitForTimersSet(after + 1, 500ms));
  engine.Stop();
}

}  // namespace
}  // namespace vq::sync
