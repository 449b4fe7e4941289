/*
 * Drives the checker against a scripted local server and a temporary install folder. Check is
 * called directly rather than through Start or CheckNow, so each step has finished when its
 * expectations run. Answers are queued in the order the checker asks: manifest, own program,
 * companion. Request counts therefore show how far a check went, and the install folder shows what
 * was replaced.
 */
#include "update/checker.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/env_guard.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_util.h"
#include "version/version.h"

namespace vq::update {
namespace {

using testing::ScriptedResponse;
using testing::ScriptedServer;

// The array serves both as the body the server sends and as the input of the manifest's checksum,
// so a complete download verifies.
constexpr char kNewVq[] = "new vq program";
constexpr char kNewTray[] = "new tray program";

// Builds a manifest with the two entries that a vq.exe on windows-amd64 looks up: the base key for
// itself and the "-app" key for its companion. The sums are parameters, so a test can describe
// other contents.
std::string Manifest(const std::string& version, const std::string& base, const std::string& vq_sum,
                     const std::string& tray_sum) {
  return R"({"version": ")" + version + R"(", "binaries": {
      "windows-amd64": {"url": ")" +
         base + R"(/vq.exe", "sha256": ")" + vq_sum + R"("},
      "windows-amd64-app": {"url": ")" +
         base + R"(/Tomekeep.exe", "sha256": ")" + tray_sum + R"("}}})";
}

// A checker running as vq.exe version v1.0.0 against `server`, with a stall time-out of a second.
struct Fixture {
  ScriptedServer server;
  testing::TempDir tmp;
  // Initialised through tmp, so it must stay declared after it.
  std::string exe = tmp.Write("install/vq.exe", "old vq");
  std::vector<std::string> found;

  CheckerOptions Options(std::string version = "v1.0.0") {
    CheckerOptions o;
    o.manifest_url = server.URL() + "/downloads/latest/latest.json";
    o.running_version = std::move(version);
    o.os_arch = "windows-amd64";
    o.cli_name = "vq.exe";
    o.tray_name = "Tomekeep.exe";
    o.executable = [this]() -> Result<std::string> { return exe; };
    o.stall_timeout = std::chrono::seconds(1);
    // Does nothing instead of ending the process, so Install returns and the test can look at the
    // files.
    o.exit_process = [] {};
    return o;
  }
  std::unique_ptr<Checker> Make(CheckerOptions o) {
    // The callback keeps a pointer to the fixture, so the checker must not outlive it; the tests
    // declare the fixture first. The vector needs no lock, because Check runs on the test's own
    // thread.
    return std::make_unique<Checker>([this](const Release& r) { found.push_back(r.Version); }, std::move(o));
  }
  std::string manifest(const std::string& version) {
    return Manifest(version, server.URL(), platform::Sha256Hex(kNewVq), platform::Sha256Hex(kNewTray));
  }
};

TEST(ManifestURLTest, FollowsTheConfiguredEnvironment) {
  testing::EnvGuard env;
  env.Set("TOMEKEEP_DEV_API", "http://127.0.0.1:4567");
  EXPECT_EQ(manifestURL("dev"), "http://127.0.0.1:4567/downloads/latest/latest.json");
  // Only the exact name "dev" follows the variable. It is still set here, which shows that the
  // other names, the empty one included, ignore it.
  for (std::string_view other : {"", "production", "staging"}) {
    EXPECT_EQ(manifestURL(other), std::string(version::WebsiteURL) + "/downloads/latest/latest.json") << other;
  }
}

TEST(CheckerTest, ADevelopmentBuildNeverAsks) {
  Fixture f;
  auto checker = f.Make(f.Options("dev"));
  checker->Check();
  // The count shows that the check stops before any request, not merely that it finds nothing.
  EXPECT_EQ(f.server.RequestCount(), 0u);
  EXPECT_FALSE(checker->Available());
}

TEST(CheckerTest, VersionsCompareWithoutTheirLeadingV) {
  struct Case {
    std::string running, published;
    bool offered;
  } cases[] = {
      {"v1.0.0", "1.0.0", false}, {"1.0.0", "v1.0.0", false}, {"v1.0.0", "v1.0.0", false},
      {"v1.0.0", "v1.1.0", true}, {"v1.1.0", "v1.0.0", true},  // no ordering: a different release replaces
                                                               // this one
  };
  // Answers for all three requests are queued in each case, so a wrongly offered release would
  // download and show up in the counts.
  for (const auto& c : cases) {
    Fixture f;
    f.server.Push({200, f.manifest(c.published)});
    f.server.Push({200, kNewVq, {}, "application/octet-stream"});
    f.server.Push({200, kNewTray, {}, "application/octet-stream"});
    auto checker = f.Make(f.Options(c.running));
    checker->Check();
    EXPECT_EQ(checker->Available().has_value(), c.offered) << c.running << " " << c.published;
    EXPECT_EQ(f.found.size(), c.offered ? 1u : 0u);
    // An offered release takes three requests: manifest, vq.exe and Tomekeep.exe. An equal version
    // stops after the manifest. No signature is asked for, as these options set no public key.
    EXPECT_EQ(f.server.RequestCount(), c.offered ? 3u : 1u) << "downloads only what is offered";
  }
}

TEST(CheckerTest, NoEntryForThisPlatformIsNoReleaseAndNoError) {
  Fixture f;
  f.server.Push({200, R"({"version": "v2.0.0", "binaries": {"linux-amd64": {"url": "x", "sha256": ""}}})"});
  auto checker = f.Make(f.Options());
  checker->Check();
  EXPECT_FALSE(checker->Available());
  // Tells "nothing for this platform" apart from a failed check, which would also leave Available
  // empty.
  EXPECT_OK(checker->LastCheckError());
  EXPECT_EQ(f.server.RequestCount(), 1u);
}

TEST(CheckerTest, ManifestFailuresEndTheCheckQuietly) {
  struct Case {
    ScriptedResponse answer;
    std::string error;
  } cases[] = {
      {{500, "{}"}, "release manifest returned 500"},
      {{200, R"({"binaries": {}})"}, "release manifest has no version"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.Push(c.answer);
    auto checker = f.Make(f.Options());
    checker->Check();
    EXPECT_FALSE(checker->Available());
    EXPECT_EQ(checker->LastCheckError().message(), c.error);
  }
}

TEST(CheckerTest, DownloadFailuresAreKeptAndTheNextCheckTriesAgain) {
  struct Case {
    const char* what;
    std::vector<ScriptedResponse> answers;  // after the manifest
    std::string error_prefix;
  } cases[] = {
      {"no byte for longer than the stall time-out",
       {ScriptedResponse(200, kNewVq, {}, "application/octet-stream", std::chrono::milliseconds(4000))},
       "download failed: "},
      {"the connection closes half-way",
       {[] {
         ScriptedResponse cut(200, std::string(100000, 'x'), {}, "application/octet-stream");
         // 5000 of the 100000 bytes arrive before the cut, so got_bytes is set and the message
         // changes to "incomplete".
         cut.cut_after = 5000;
         return cut;
       }()},
       "download incomplete: "},
      {"the program is missing", {{404, "{}"}}, "download returned 404"},
      {"the companion is missing",
       {{200, kNewVq, {}, "application/octet-stream"}, {404, "{}"}},
       "Tomekeep.exe: download returned 404"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.Push({200, f.manifest("v2.0.0")});
    for (const auto& a : c.answers) f.server.Push(a);
    auto checker = f.Make(f.Options());
    const auto started = std::chrono::steady_clock::now();
    checker->Check();
    // Matches the 4 second delay of the first case: a checker that waited for that answer would go
    // over the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << c.what;
    // The release counts as found although its download failed, since it is recorded before the
    // download begins.
    ASSERT_TRUE(checker->Available()) << c.what;
    auto [path, err] = checker->Downloaded();
    EXPECT_EQ(path, "") << c.what;
    EXPECT_TRUE(err.message().starts_with(c.error_prefix)) << c.what << ": " << err.message();
    EXPECT_EQ(checker->Install().message(), "no update downloaded") << c.what;
    EXPECT_EQ(f.tmp.Read("install/vq.exe"), "old vq") << c.what;

    // The next check downloads again, and this time it arrives.
    f.server.Push({200, f.manifest("v2.0.0")});
    f.server.Push({200, kNewVq, {}, "application/octet-stream"});
    f.server.Push({200, kNewTray, {}, "application/octet-stream"});
    // The version is the same as before, yet it is fetched again, because the failed download left
    // no path to count as done.
    checker->Check();
    auto [path2, err2] = checker->Downloaded();
    EXPECT_OK(err2) << c.what;
    EXPECT_EQ(platform::FileSystem::Default().ReadFile(path2).value_or(""), kNewVq) << c.what;
    EXPECT_EQ(f.found.size(), 1u) << c.what << ": told once, for the first release found";
  }
}

TEST(CheckerTest, InstallsByTheChecksumsOfTheReleaseDownloadedThenFetchesTheNewerOne) {
  Fixture f;
  // The tray file must already be there: Install replaces the companion only where one stands
  // beside vq.exe.
  f.tmp.Write("install/Tomekeep.exe", "old tray");
  f.server.Push({200, f.manifest("v2.0.0")});
  f.server.Push({200, kNewVq, {}, "application/octet-stream"});
  f.server.Push({200, kNewTray, {}, "application/octet-stream"});
  auto checker = f.Make(f.Options());
  checker->Check();
  ASSERT_OK(checker->Downloaded().second);

  // v3 is published, but its download fails: v2's files still install, checked against v2's sums.
  const std::string v3_vq = "v3 vq", v3_tray = "v3 tray";
  const std::string v3 =
      Manifest("v3.0.0", f.server.URL(), platform::Sha256Hex(v3_vq), platform::Sha256Hex(v3_tray));
  f.server.Push({200, v3});
  f.server.Push({503, "{}"});
  checker->Check();
  EXPECT_EQ(checker->Available()->Version, "v3.0.0");
  // The error belongs to v3, while the stored path and checksums are still those of v2, which the
  // install below relies on.
  EXPECT_EQ(checker->Downloaded().second.message(), "download returned 503");
  ASSERT_OK(checker->Install());
  EXPECT_EQ(f.tmp.Read("install/vq.exe"), kNewVq);
  EXPECT_EQ(f.tmp.Read("install/Tomekeep.exe"), kNewTray);

  // The next check fetches v3, and that installs in its turn.
  f.server.Push({200, v3});
  f.server.Push({200, v3_vq, {}, "application/octet-stream"});
  f.server.Push({200, v3_tray, {}, "application/octet-stream"});
  // v3 was already the release found, but the last completed download is v2's, so it is not
  // skipped.
  checker->Check();
  auto [path, err] = checker->Downloaded();
  ASSERT_OK(err);
  EXPECT_EQ(platform::FileSystem::Default().ReadFile(path).value_or(""), v3_vq);
  ASSERT_OK(checker->Install());
  EXPECT_EQ(f.tmp.Read("install/vq.exe"), v3_vq);
  EXPECT_EQ(f.tmp.Read("install/Tomekeep.exe"), v3_tray);
  // The path was copied before the install, so its parent is the temporary folder that Install
  // removes once both swaps are done.
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), filepath::Dir(path)))
      << "its folder is removed";
}

}  // namespace
}  // namespace vq::update
