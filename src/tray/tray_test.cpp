// The tray on the in-memory icon, with real engines against a real tomekeep-server and a clock
// driven by hand: the menu it builds, the status lines, the trash alerts and the menu actions.
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "config/registry.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "sync/client.h"
#include "sync/local_lock.h"
#include "sync/run.h"
#include "sync/status_file.h"
#include "sync/trash_batch.h"
#include "testsupport/env_guard.h"
#include "testsupport/home_fixture.h"
#include "testsupport/server_fixture.h"
#include "tray/memory_tray.h"
#include "version/version.h"

namespace vq::tray {
namespace {

using namespace std::chrono_literals;

// The menu from the separator after the available projects, when the install and start-at-login
// items are not offered; `toggle` is the toggle's text, empty when it is hidden.
std::string Tail(const std::string& toggle = "") {
  // Without a toggle its line is left out altogether, not left blank: Tail() goes straight from
  // the first separator to "Open Tomekeep", while Tail("Stop Sync") puts the toggle between them.
  return "---\n" + (toggle.empty() ? "" : toggle + "\n") +
         "Open Tomekeep\n---\nCheck for Updates\nSync Now\n---\nQuit\n";
}

// Each test gets its own home, runtime folder and server. The usual order is to sign in, register
// or create projects, then start the tray, because TrayConfig and StartOnly read the saved
// credentials and the hooks at that moment. The tray's loop runs on thread_, while the test clicks
// or moves the clock and then waits for idle before it looks at the result.
class TrayTest : public config::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env_.Set("XDG_RUNTIME_DIR", tmp_.Mkdir("runtime"));
    StartServer({});
  }

  // The tray stops before the base fixture ends, as its engines work in that fixture's folders.
  void TearDown() override {
    Quit();
    HomeFixture::TearDown();
  }

  void StartServer(testing::TestServerOptions options) {
    auto started = testing::TestServer::Start(std::move(options));
    ASSERT_OK(started);
    server_ = std::move(started).value();
  }

  // Signs this machine in to the test server's account.
  void SignIn(const std::string& env = "") {
    ASSERT_OK(config::Save({server_->api_key(), server_->email(), env, ""}, config::Location::kGlobal));
  }

  // A project folder with files, registered for the tray.
  std::string Register(const std::string& name, const std::vector<std::string>& files = {"notes.md"}) {
    const std::string root = tmp_.Mkdir("projects/" + name);
    for (const std::string& f : files) tmp_.Write("projects/" + name + "/" + f, "# " + f + "\n");
    EXPECT_OK(config::RegisterProject(name, root));
    return root;
  }

  // A client of the test server that gives up at once.
  sync::Client Machine(const std::string& key = "") const {
    sync::Client client =
        sync::NewClient(httpx::NewClient(server_->base_url(), key.empty() ? server_->api_key() : key));
    client.HTTP.MaxAttempts = 1;
    client.HTTP.Sleep = [](httpx::Duration) {};
    return client;
  }

  // Another machine's copy of a project: syncs `folder` as `project`.
  void SyncElsewhere(const std::string& folder, const std::string& project) {
    // The folder's history matters: an empty one receives the whole project, while a file removed
    // since its last sync is deleted on the service and so on the other machines.
    sync::Client client = Machine();
    std::ostringstream ignored;
    ASSERT_OK(sync::Run(folder, project, client, false, nullptr, ignored));
  }

  // Creates a project on the account from another machine.
  void CreateRemote(const std::string& project) {
    // The folder goes when the function returns; the project stays on the server, so no local copy
    // is left for the tray to find.
    testing::TempDir other;
    other.Write("readme.md", "# " + project + "\n");
    SyncElsewhere(other.path(), project);
  }

  // When the credentials cannot be loaded the fields stay empty. The values are copied, so SignIn
  // has to come first.
  Config TrayConfig() const {
    Config cfg;
    if (Result<config::Config> c = config::Load(); c.ok()) {
      cfg.APIKey = c->APIKey;
      cfg.APIURL = server_->base_url();
      cfg.Env = c->Env;
    }
    return cfg;
  }

  // Starts the tray on its own thread and waits until its first passes are done.
  void Start(Config cfg) {
    StartOnly(std::move(cfg));
    tray_->WaitIdle();
  }

  // Starts the tray on its own thread.
  void StartOnly(Config cfg) {
    // The hooks are copied here, so a test sets login_, updater_ and pass_ before it starts the
    // tray. The server's address is copied too, so a replaced server must be running by now.
    Options options;
    options.icon = &icon_;
    options.clock = &clock_;
    options.taskbar = Taskbar::kDark;
    options.out = &out_;
    options.err = &err_;
    options.openURL = [this](const std::string& url) {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
      return Error();
    };
    options.login = login_;
    options.updater = updater_;
    options.pass = pass_;
    options.notify = [this](const std::string& title, const std::string& body) {
      std::lock_guard lock(mu_);
      notices_.push_back(title + ": " + body);
    };
    // Every environment is the test server, and a failure is final at once.
    options.tuneClient = [url = server_->base_url()](httpx::Client& c) {
      c.APIURL = url;
      c.MaxAttempts = 1;
      c.Sleep = [](httpx::Duration) {};
    };
    tray_ = std::make_unique<Tray>(std::move(cfg), std::move(options));
    thread_ = std::thread([this] { EXPECT_OK(tray_->Run()); });
  }

  // Does nothing without a tray, so a test may quit early and TearDown can still call it. The join
  // comes before the reset, since the thread is inside tray_->Run().
  void Quit() {
    if (!tray_) return;
    icon_.Quit();
    thread_.join();
    tray_.reset();
  }

  // The title is the item's text with its indent, such as "  Remove". Waiting for idle lets the
  // caller read the menu after the click's work is done.
  void Click(const std::string& title) {
    ASSERT_TRUE(icon_.Click(title)) << "no item " << title << " in\n" << icon_.Render();
    tray_->WaitIdle();
  }

  // Moves the tray's clock, not real time, then waits for the work that the due timers started.
  void Advance(std::chrono::nanoseconds d) {
    clock_.Advance(d);
    tray_->WaitIdle();
  }

  std::vector<std::string> Opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  std::vector<std::string> Notices() {
    std::lock_guard lock(mu_);
    return notices_;
  }

  testing::EnvGuard env_;
  std::unique_ptr<testing::TestServer> server_;
  sync::ManualClock clock_;
  MemoryTray icon_;
  std::ostringstream out_, err_;
  std::unique_ptr<Tray> tray_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> opened_;
  std::vector<std::string> notices_;
  std::function<Result<auth::CallbackResult>(const std::string&)> login_;
  SelfUpdate* updater_ = nullptr;
  sync::PassFunc pass_;
  std::vector<std::string> logins_;  // written by the sign-in handler, read once idle
};

TEST_F(TrayTest, WithoutAnAccountTheMenuOffersSignInAndTheLayoutIsFixed) {
  Config cfg = TrayConfig();
  ASSERT_EQ(cfg.APIKey, "");
  cfg.CLIInstalled = [] { return false; };
  cfg.InstallCLI = [] { return Error(); };
  // Already on at the start, so the click below tries to switch it off and the error has to leave
  // the mark.
  cfg.LoginItemInstalled = [] { return true; };
  cfg.SetLoginItem = [](bool) { return Error::New("no autostart here"); };
  Start(cfg);

  EXPECT_EQ(icon_.Render(),
            "Log In...\n---\n---\nOpen Tomekeep\n---\nInstall CLI Tool...\nStart on Login [x]\n"
            "Check for Updates\nSync Now\n---\nQuit\n");
  EXPECT_EQ(icon_.Tooltip(), "Tomekeep");
  EXPECT_EQ(icon_.IconName(), "tray-dark");
  // 20 spare groups of seven, the two empty-list lines, sign-in, 20 slots of two, toggle,
  // account, the two setup items, the three update items, sync now and quit.
  int items = 0;
  for (const MemoryItem& item : icon_.Items()) items += item.separator ? 0 : 1;
  // The sum is 140 + 2 + 1 + 40 + 2 + 2 + 3 + 2 = 192. Items() includes the hidden ones, so this
  // fixes the size of the menu, while Render() shows only a few of them.
  EXPECT_EQ(items, 20 * 7 + 2 + 1 + 20 * 2 + 2 + 2 + 3 + 2);

  // A failing start-at-login switch keeps its mark; the tool installs once.
  Click("Start on Login");
  EXPECT_TRUE(icon_.Item(icon_.Find("Start on Login")).checked);
  Click("Install CLI Tool...");
  EXPECT_EQ(icon_.Render().find("Install CLI Tool..."), std::string::npos);
  EXPECT_NE(icon_.Render().find("CLI Tool Installed (disabled)"), std::string::npos);
}

TEST_F(TrayTest, SignedInWithNoProjectsShowsTheEmptyListAndHint) {
  SignIn();
  Start(TrayConfig());
  EXPECT_EQ(icon_.Render(),
            "No projects (disabled)\nCreate a project at tomekeep.example (disabled)\n---\n" + Tail());
}

TEST_F(TrayTest, RegisteredProjectsGetAGroupEachAndTheirLinesKeepCounting) {
  SignIn();
  Register("Alpha");
  const std::string beta = Register("Beta");
  // The project's own credentials name another environment, which the menu adds to the title:
  // "Beta (dev)".
  ASSERT_OK(platform::FileSystem::Default().MkdirAll(filepath::Join(beta, ".vq"), 0700));
  tmp_.Write("projects/Beta/.vq/config.json",
             R"({"apiKey": ")" + server_->api_key() + R"(", "email": "gm@example.com", "env": "dev"})");
  Register("Gamma");
  // A registered folder whose credentials cannot be read has no group at all.
  const std::string ghost = tmp_.Mkdir("projects/Ghost");
  tmp_.Write("projects/Ghost/.vq/config.json", "{not json");
  ASSERT_OK(config::RegisterProject("Ghost", ghost));
  Start(TrayConfig());

  const std::string lines =
      "Alpha (disabled)\n  Synced 0s ago (disabled)\nBeta (dev) (disabled)\n  Synced 0s ago (disabled)\n"
      "Gamma (disabled)\n  Synced 0s ago (disabled)\n";
  EXPECT_EQ(icon_.Render(), lines + "---\n" + Tail("Stop Sync"));

  Advance(30s);
  EXPECT_NE(icon_.Render().find("Gamma (disabled)\n  Synced 30s ago (disabled)\n"), std::string::npos);
  // 30 s and 60 s make 90 s, which the line rounds to 2m instead of cutting it to 1m.
  Advance(60s);
  EXPECT_NE(icon_.Render().find("Alpha (disabled)\n  Synced 2m ago (disabled)\n"), std::string::npos)
      << icon_.Render();
  EXPECT_EQ(err_.str(), "");
}

// 25 projects less P03 leave 24 to offer; the menu has 20 slots, so the last four in the server's
// order are not shown.
TEST_F(TrayTest, TheAccountsOtherProjectsAreOfferedTwentyAtMost) {
  SignIn();
  for (int i = 1; i <= 25; ++i) CreateRemote(fmt::format("P{:02}", i));
  // A folder of an account project already in the default project folder is taken up at once.
  const std::string p03 = filepath::Join(config::DefaultProjectDir(), "P03");
  ASSERT_OK(platform::FileSystem::Default().MkdirAll(p03, 0755));
  // The expected order is taken from the service's own list, not from the numbers in the names.
  Result<protocol::ListProjectsResponse> listed = Machine().ListProjects();
  ASSERT_OK(listed);
  Start(TrayConfig());

  std::string offered;
  int count = 0;
  for (const protocol::RemoteProject& p : listed->Projects) {
    if (p.Name == "P03" || count == 20) continue;
    offered += p.Name + " (disabled)\n  Set Up...\n";
    ++count;
  }
  EXPECT_EQ(icon_.Render(),
            "P03 (disabled)\n  Synced 0s ago (disabled)\n---\n" + offered + Tail("Stop Sync"));
  EXPECT_TRUE(platform::FileSystem::Default().Stat(filepath::Join(p03, "readme.md")).ok());
  Result<std::vector<config::ProjectEntry>> registry = config::LoadProjects();
  ASSERT_OK(registry);
  EXPECT_EQ(*registry, (std::vector<config::ProjectEntry>{{"P03", p03}}));
}

TEST_F(TrayTest, SettingUpAnAvailableProjectDownloadsItIntoTheProjectFolder) {
  SignIn();
  CreateRemote("Moon");
  CreateRemote("campaign");
  Register("Campaign");  // the same project as the account's "campaign"
  Start(TrayConfig());
  // Names are compared without regard to case, so "campaign" is not offered beside the registered
  // "Campaign".
  EXPECT_EQ(icon_.Render(),
            "Campaign (disabled)\n  Synced 0s ago (disabled)\n---\nMoon (disabled)\n  Set Up...\n" +
                Tail("Stop Sync"));

  // The click makes the folder, syncs it and turns the slot into a group; the checks below follow
  // these in turn.
  Click("  Set Up...");
  const std::string moon = filepath::Join(config::DefaultProjectDir(), "Moon");
  Result<std::string> readme = platform::FileSystem::Default().ReadFile(filepath::Join(moon, "readme.md"));
  ASSERT_OK(readme);
  EXPECT_EQ(*readme, "# Moon\n");
  EXPECT_EQ(icon_.Render(),
            "Campaign (disabled)\n  Synced 0s ago (disabled)\nMoon (disabled)\n"
            "  Synced 0s ago (disabled)\n---\n" +
                Tail("Stop Sync"));
}

TEST_F(TrayTest, ASetupThatCannotMakeTheFolderSaysSoAndKeepsTheSlot) {
  SignIn();
  CreateRemote("Moon");
  // A plain file at this path makes creating the folder below it fail.
  tmp_.Write("home/Tomekeep", "a file where the project folder would go");
  Start(TrayConfig());
  Click("  Set Up...");
  // The failure text takes the place of the "Set Up..." title and the item stays enabled, so it
  // can be clicked again.
  EXPECT_EQ(icon_.Render(), "---\nMoon (disabled)\n  Setup failed\n" + Tail());
}

TEST_F(TrayTest, StatusLinesFollowErrorsAndARemovedProjectLeavesTheMenu) {
  SignIn();
  const std::string broken = Register("Broken");
  // The project's own file wins over the valid global sign-in, so its key is refused although the
  // account is signed in.
  tmp_.Write("projects/Broken/.vq/config.json", R"({"apiKey": "wrong-key", "email": ""})");
  Start(TrayConfig());

  EXPECT_EQ(
      icon_.Render(),
      "Broken (disabled)\n  your saved credentials are no longer valid — ... (disabled)\n  Remove\n---\n" +
          Tail("Stop Sync"));
  EXPECT_NE(err_.str().find("Failed to start sync engine for \"Broken\": "), std::string::npos) << err_.str();

  Click("  Remove");
  EXPECT_EQ(icon_.Render(),
            "No projects (disabled)\nCreate a project at tomekeep.example (disabled)\n---\n" + Tail());
  Result<std::vector<config::ProjectEntry>> registry = config::LoadProjects();
  ASSERT_OK(registry);
  EXPECT_TRUE(registry->empty());
  // Removing takes the project out of the registry and the menu but leaves its files on the disk.
  EXPECT_TRUE(platform::FileSystem::Default().Stat(filepath::Join(broken, "notes.md")).ok());
}

TEST_F(TrayTest, APlanRefusalOffersTheUpgrade) {
  server_.reset();
  testing::TestServerOptions options;
  // One project is allowed: "First" uses up the plan, so the first pass of "Second" is refused.
  options.service.plan_projects = 1;
  StartServer(std::move(options));
  SignIn();
  CreateRemote("First");
  Register("Second");
  Start(TrayConfig());

  const std::string render = icon_.Render();
  EXPECT_NE(render.find("Second (disabled)\n  Upgrade required to sync (disabled)\n  Upgrade...\n  Remove\n"),
            std::string::npos)
      << render;
  Click("  Upgrade...");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_NE(Opened()[0].find("billing"), std::string::npos) << Opened()[0];
}

TEST_F(TrayTest, AProjectGoneFromTheAccountIsStoppedAndSaysSo) {
  SignIn();
  Register("Alpha");
  Register("Beta");
  Start(TrayConfig());
  ASSERT_OK(Machine().DeleteProject("Alpha"));

  // One interval runs refreshRemote once. Its final write matters here: stopping the engine alone
  // would leave "Paused" on the line.
  Advance(remoteRefreshInterval);
  const std::string render = icon_.Render();
  EXPECT_NE(
      render.find(
          "Alpha (disabled)\n  Project not found (disabled)\n  Remove\nBeta (disabled)\n  Synced 1m ago"),
      std::string::npos)
      << render;
}

TEST_F(TrayTest, ThreeMinutesWithoutASignOfLifeShowTheStall) {
  SignIn();
  Register("Alpha");
  Start(TrayConfig());
  // Stopped only after the first pass, so the engine was healthy before and its later checks get
  // no answer.
  server_->Stop();
  Advance(3 * sync::checkInterval);
  EXPECT_NE(icon_.Render().find(
                "Alpha (disabled)\n  Sync stalled: no watcher or server activity in ... (disabled)\n"
                "  Remove\n"),
            std::string::npos)
      << icon_.Render();
}

// Runs the alert through both of its endings: a restore, then a second deletion and a dismissal.
// The deletion is played by a second folder, which must sync once first, or removing files from it
// would not count as a deletion.
TEST_F(TrayTest, ABulkDeletionRaisesAnAlertThatRestoresAndDismisses) {
  SignIn();
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) files.push_back(fmt::format("Library/npc{:02}.md", i));
  const std::string root = Register("Dragons", files);
  Start(TrayConfig());

  // Another machine deletes the twelve files.
  testing::TempDir other;
  SyncElsewhere(other.path(), "Dragons");
  auto deleteElsewhere = [&] {
    ASSERT_OK(platform::FileSystem::Default().RemoveAll(other.Path("Library")));
    SyncElsewhere(other.path(), "Dragons");
  };
  deleteElsewhere();
  // The pass receives the deletion and moves the twelve local files to the trash as one batch,
  // which is enough for the alert threshold.
  Click("Sync Now");
  const std::string alert =
      "Dragons (disabled)\n  Synced 0s ago (disabled)\n  ⚠ Sync moved 12 files to trash (disabled)\n"
      "  Restore them\n  Dismiss\n";
  EXPECT_EQ(icon_.Render(), alert + "---\n" + Tail("Stop Sync"));
  EXPECT_EQ(icon_.IconName(), "tray-dark-badge");
  EXPECT_EQ(Notices(),
            std::vector<std::string>{
                "Tomekeep: bulk delete: Sync moved 12 files in \"Dragons\" to trash. Open the menu bar "
                "to review or restore."});

  // Seen again on later status changes, the same batch raises no second notification.
  Click("Sync Now");
  // notifiedBatchID still equals the batch's id, so the items are redrawn without a notice.
  EXPECT_EQ(Notices().size(), 1u);

  Result<std::vector<sync::TrashBatch>> batches = sync::ListBatches(root);
  ASSERT_OK(batches);
  ASSERT_EQ(batches->size(), 1u);
  Click("  Restore them");
  EXPECT_NE(out_.str().find("Restored 12 file(s) from " + (*batches)[0].BatchID + "\n"), std::string::npos);
  EXPECT_EQ(icon_.IconName(), "tray-dark");
  EXPECT_EQ(icon_.Render(), "Dragons (disabled)\n  Synced 0s ago (disabled)\n---\n" + Tail("Stop Sync"));
  // The restore asked for a pass, which put the files back on the service.
  SyncElsewhere(other.path(), "Dragons");
  EXPECT_EQ(other.Read("Library/npc03.md"), "# Library/npc03.md\n");

  deleteElsewhere();
  Click("Sync Now");
  EXPECT_EQ(icon_.Render(), alert + "---\n" + Tail("Stop Sync"));
  Click("  Dismiss");
  EXPECT_EQ(icon_.IconName(), "tray-dark");
  EXPECT_EQ(icon_.Render().find("Dismiss"), std::string::npos);
  batches = sync::ListBatches(root);
  ASSERT_OK(batches);
  // One batch, not two: the restored one is gone from the list, and the dismissed one is marked as
  // reviewed but keeps its files.
  ASSERT_EQ(batches->size(), 1u);
  EXPECT_TRUE((*batches)[0].Reviewed);
  EXPECT_EQ((*batches)[0].Files.size(), 12u);
}

TEST_F(TrayTest, SyncNowAndOpeningTheMenuPullOtherMachinesChanges) {
  SignIn();
  const std::string root = Register("Dragons");
  Start(TrayConfig());
  testing::TempDir other;
  SyncElsewhere(other.path(), "Dragons");
  auto changeElsewhere = [&](const std::string& name) {
    other.Write(name, "# " + name + "\n");
    SyncElsewhere(other.path(), "Dragons");
  };
  auto here = [&](const std::string& name) {
    return platform::FileSystem::Default().Stat(filepath::Join(root, name)).ok();
  };

  changeElsewhere("a.md");
  Click("Sync Now");
  EXPECT_TRUE(here("a.md"));

  // Opening the menu syncs, but not again within five seconds.
  auto requests = [&] {
    // Counts the log lines of on-demand passes, which tells a skipped opening from one that synced
    // without finding changes.
    const std::string out = out_.str();
    size_t n = 0;
    for (size_t at = out.find("On-demand sync requested"); at != std::string::npos;
         at = out.find("On-demand sync requested", at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t before = requests();
  changeElsewhere("b.md");
  // No time has passed on the clock since Sync Now, yet this opening syncs: the click does not
  // start the five seconds.
  icon_.OpenMenu();
  tray_->WaitIdle();
  EXPECT_TRUE(here("b.md"));
  // The opening above is second 0. Openings at 0 s and 4 s are skipped; at 5 s the next one syncs,
  // so the count goes from `before` + 1 to `before` + 2.
  icon_.OpenMenu();
  Advance(4s);
  icon_.OpenMenu();
  tray_->WaitIdle();
  EXPECT_EQ(requests(), before + 1);
  Advance(1s);
  icon_.OpenMenu();
  tray_->WaitIdle();
  EXPECT_EQ(requests(), before + 2);
}

TEST_F(TrayTest, TheToggleStopsAndStartsEveryEngine) {
  SignIn();
  Register("Alpha");
  Register("Beta");
  Start(TrayConfig());
  Click("Stop Sync");
  EXPECT_EQ(icon_.Render(),
            "Alpha (disabled)\n  Paused (disabled)\nBeta (disabled)\n  Paused (disabled)\n---\n" +
                Tail("Start Sync"));
  Click("Start Sync");
  EXPECT_EQ(icon_.Render(),
            "Alpha (disabled)\n  Synced 0s ago (disabled)\nBeta (disabled)\n  Synced 0s ago "
            "(disabled)\n---\n" +
                Tail("Stop Sync"));
}

TEST_F(TrayTest, WithoutSyncAtStartNothingRunsUntilTheToggle) {
  SignIn();
  Register("Alpha");
  Config cfg = TrayConfig();
  // NoSync holds back only the start: the group and its engine are made as usual, so the toggle
  // can run them.
  cfg.NoSync = true;
  Start(cfg);
  EXPECT_EQ(icon_.Render(), "Alpha (disabled)\n  Paused (disabled)\n---\n" + Tail("Start Sync"));
  Click("Start Sync");
  EXPECT_EQ(icon_.Render(), "Alpha (disabled)\n  Synced 0s ago (disabled)\n---\n" + Tail("Stop Sync"));
}

TEST_F(TrayTest, SigningInStoresTheKeyAndFillsTheAvailableProjects) {
  CreateRemote("Moon");
  // The browser's part is the web app's; here it comes back with the test account's key.
  login_ = [this](const std::string& apiURL) {
    logins_.push_back(apiURL);
    return Result<auth::CallbackResult>(auth::CallbackResult{server_->api_key(), server_->email()});
  };
  Start(TrayConfig());
  EXPECT_EQ(icon_.Render(), "Log In...\n---\n" + Tail());

  Click("Log In...");
  // The handler is given the production address, while tuneClient still sends the tray's own
  // requests to the test server.
  EXPECT_EQ(logins_, std::vector<std::string>{version::APIURLProduction});
  Result<config::Config> saved = config::Load();
  ASSERT_OK(saved);
  EXPECT_EQ(saved->APIKey, server_->api_key());
  EXPECT_EQ(icon_.Render(), "---\nMoon (disabled)\n  Set Up...\n" + Tail());
}

// A pass that holds the first pass of the tray until released, after reporting `progress`; then
// runs the real sync run, adding `merged` to its count of merged files.
class HeldPass {
 public:
  // `held_` is never cleared, so only the first pass waits, whichever project it belongs to. The
  // function keeps a pointer to this object, which must therefore outlive the passes. A Release
  // before the first pass is remembered and lets it through.
  sync::PassFunc Func(std::optional<sync::SyncProgress> progress, int merged) {
    return [this, progress, merged](const std::string& root, std::string_view name, sync::Client& client,
                                    bool dev, const sync::ProgressFunc& report, std::ostream& out) {
      {
        std::unique_lock lock(mu_);
        if (!held_) {
          held_ = true;
          // Reported under mu_, so WaitHeld cannot return before the progress has been handed
          // over.
          if (progress) report(*progress);
          cv_.notify_all();
          cv_.wait(lock, [&] { return released_; });
        }
      }
      // The real run happens outside the lock, so passes of several projects can overlap. Passing
      // nullptr keeps its own progress off the status line, so the test sees only the value it
      // chose.
      Result<sync::SyncResult> result = sync::Run(root, name, client, dev, nullptr, out);
      if (result.ok()) result->Merged += merged;
      return result;
    };
  }
  void WaitHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

TEST_F(TrayTest, ClicksWaitForTheFirstPassesExceptSignInAndUpdates) {
  SignIn();
  Register("Alpha");
  HeldPass held;
  pass_ = held.Func(std::nullopt, 0);
  StartOnly(TrayConfig());
  held.WaitHeld();
  // WaitIdle would not return while the pass is held, so the test clicks the icon directly instead
  // of using Click().
  ASSERT_TRUE(icon_.Click("Open Tomekeep"));
  ASSERT_TRUE(icon_.Click("Check for Updates"));
  // The update check acts at once; the account item keeps its click until the first pass is
  // done.
  for (int i = 0; i < 500 && icon_.Find("Checking...") < 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(icon_.Find("Checking..."), 0);
  // Gives a click that wrongly did not wait the time to open the page; the empty list after it
  // shows that none did.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Opened().empty());
  held.Release();
  tray_->WaitIdle();
  EXPECT_EQ(Opened(), std::vector<std::string>{version::WebsiteURL});
}

TEST_F(TrayTest, APassShowsItsProgressThenTheSyncedLine) {
  SignIn();
  Register("Alpha");
  HeldPass held;
  // One of four gives 25%; the 2 is added to the merged files of the real run, which has none
  // here.
  pass_ = held.Func(sync::SyncProgress{1, 4, 0, 0}, 2);
  StartOnly(TrayConfig());
  held.WaitHeld();
  EXPECT_EQ(icon_.Render(), "Alpha (disabled)\n  Syncing... (25%) (disabled)\n---\n" + Tail("Stop Sync"));
  held.Release();
  tray_->WaitIdle();
  EXPECT_EQ(icon_.Render(),
            "Alpha (disabled)\n  Synced 0s ago · 2 files merged (disabled)\n---\n" + Tail("Stop Sync"));
}

TEST_F(TrayTest, QuitStopsEveryEngineAndEndsTheLoop) {
  SignIn();
  const std::string root = Register("Alpha");
  Start(TrayConfig());
  ASSERT_TRUE(icon_.Click("Quit"));
  thread_.join();
  EXPECT_TRUE(icon_.QuitCalled());
  // A stopped engine has given its local lock and its status file back.
  EXPECT_OK(sync::AcquireLock(root));
  sync::ReleaseLock(root);
  EXPECT_FALSE(platform::FileSystem::Default().Stat(sync::statusPath(root)).ok());
  // thread_ is already joined and joining it twice throws, so the reset makes the Quit() in
  // TearDown return early.
  tray_.reset();
}

// A checker that finds a release when told to and fails to install it.
class FakeUpdate final : public SelfUpdate {
 public:
  void Start(std::function<void()> found) override {
    std::lock_guard lock(mu_);
    found_ = std::move(found);
  }
  // Needs Start first, since calling an empty `found_` throws. The callback is copied and run
  // without mu_, because it may ask Available(), which takes the same mutex.
  void CheckNow() override {
    std::function<void()> found;
    {
      std::lock_guard lock(mu_);
      ++checks_;
      version_ = "v9.9.9";
      found = found_;
    }
    found();
  }
  std::optional<std::string> Available() override {
    std::lock_guard lock(mu_);
    return version_;
  }
  // Does not lock, because Available() does and mu_ is not recursive. A found release counts as
  // downloaded at once.
  bool Downloaded() override { return Available().has_value(); }
  Error Install() override {
    std::lock_guard lock(mu_);
    // Records whether this process still holds the single-instance claim at the moment of the
    // install.
    heldDuringInstall_ = platform::HoldsInstance();
    return Error::New("checksum mismatch");
  }
  int checks() {
    std::lock_guard lock(mu_);
    return checks_;
  }
  bool heldDuringInstall() {
    std::lock_guard lock(mu_);
    return heldDuringInstall_;
  }

 private:
  std::mutex mu_;
  std::function<void()> found_;
  std::optional<std::string> version_;
  int checks_ = 0;
  // Starts as true so that the check for false also fails when Install is never called.
  bool heldDuringInstall_ = true;
};

TEST_F(TrayTest, AFoundUpdateBadgesTheIconAndAFailedInstallSaysSo) {
  FakeUpdate update;
  updater_ = &update;
  // The fixture builds the Tray itself instead of going through tray::Run, so the test takes the
  // instance that the install gives up and takes back.
  ASSERT_TRUE(platform::AcquireInstance());
  Start(TrayConfig());
  EXPECT_EQ(icon_.IconName(), "tray-dark");

  // The item stays disabled for two seconds, whatever the checker does.
  ASSERT_TRUE(icon_.Click("Check for Updates"));
  tray_->WaitIdle();
  EXPECT_EQ(update.checks(), 1);
  EXPECT_EQ(icon_.IconName(), "tray-dark-badge");
  EXPECT_NE(icon_.Render().find("Update Available (v9.9.9) (disabled)\nChecking... (disabled)\n"),
            std::string::npos)
      << icon_.Render();
  // 1.9 s and 0.1 s meet the two seconds exactly: the item is still disabled just before and
  // enabled at the limit.
  Advance(1900ms);
  EXPECT_NE(icon_.Render().find("Checking... (disabled)\n"), std::string::npos);
  Advance(100ms);
  EXPECT_NE(icon_.Render().find("Update Available (v9.9.9) (disabled)\nCheck for Updates\n"),
            std::string::npos);

  // The watcher looks every five seconds for a downloaded release.
  Advance(5s);
  Click("  Install and Restart");
  EXPECT_FALSE(update.heldDuringInstall());  // the new tray must be able to start meanwhile
  EXPECT_TRUE(platform::HoldsInstance());
  EXPECT_NE(
      icon_.Render().find("Update Available (v9.9.9) (disabled)\n  Install failed\nCheck for Updates\n"),
      std::string::npos)
      << icon_.Render();
  // `update` is a local that the tray points to, so the tray must end before this function returns
  // rather than in TearDown.
  Quit();
  platform::ReleaseInstance();
}

TEST_F(TrayTest, AConflictBatchOpensItsFolderAndRestoresNothing) {
  SignIn();
  const std::string root = Register("Dragons");
  // The batch is written before the start, so the alert comes from what the trash already holds.
  // One file is enough when the reason is "conflict".
  sync::TrashBatch batch;
  batch.BatchID = "20261201-101010-abcdef";
  batch.CreatedAt = std::chrono::system_clock::now();  // the first pass prunes old batches
  batch.Reason = "conflict";
  batch.Files = {{"Library/bree.md", 5}};
  ASSERT_OK(sync::writeBatch(root, batch));
  tmp_.Write("projects/Dragons/.vq-trash/20261201-101010-abcdef/files/Library/bree.md", "mine\n");
  Start(TrayConfig());
  EXPECT_NE(icon_.Render().find("  ⚠ 1 file had conflicting edits (disabled)\n  Show my copies\n  Dismiss\n"),
            std::string::npos)
      << icon_.Render();

  Click("  Show my copies");
  EXPECT_EQ(Opened(), std::vector<std::string>{sync::batchDir(root, batch.BatchID)});
  EXPECT_FALSE(platform::FileSystem::Default().Stat(filepath::Join(root, "Library/bree.md")).ok());
  // Showing the copies does not review the batch, so the alert stays until it is dismissed.
  EXPECT_NE(icon_.Render().find("  Show my copies\n"), std::string::npos);
}

// Does without the fixture: no server or home is needed, because Run must leave before it builds a
// menu, as the empty Render() shows. The claim is held by the same process here and still counts
// as taken.
TEST(TrayInstanceTest, ASecondInstanceSaysSoAndLeaves) {
  vq::testing::TempDir tmp;
  vq::testing::EnvGuard env;
  env.Set("XDG_RUNTIME_DIR", tmp.path());
  ASSERT_TRUE(platform::AcquireInstance());
  MemoryTray icon;
  std::ostringstream err;
  Options options;
  options.icon = &icon;
  options.err = &err;
  EXPECT_OK(tray::Run(Config{}, options));
  EXPECT_EQ(err.str(), "Tomekeep is already running.\n");
  EXPECT_EQ(icon.Render(), "");
  platform::ReleaseInstance();
}

}  // namespace
}  // namespace vq::tray
