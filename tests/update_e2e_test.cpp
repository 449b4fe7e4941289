// Self-update against the built tomekeep-server serving a releases folder: a newer release is
// found, downloaded, checked and swapped in for the programs of a temporary install folder, and
// the new tray program starts; whatever fails a check replaces nothing and says why. Signed
// folders are signed with the built tomekeep-server's releases sign.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "base/hex.h"
#include "base/unicode.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "program_runner.h"
#include "server_process.h"
#include "update/checker.h"
#include "version/version.h"

namespace vq::e2e {
namespace {

// RFC 8032's test keys 1 and 2 in the PKCS #8 form openssl genpkey writes.
constexpr char kKey1[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kKey2[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kKey1Public[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

class UpdateE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs installed now: stand-ins that only say they are the old ones.
    tmp_.Write("install/vq", kOldVq);
    tmp_.Write("install/tomekeep", kOldTray);
    // The release: the built vq, and a tray program that says where it was started from.
    auto vq = fs_.ReadFile(VqProgram());
    ASSERT_OK(vq);
    new_vq_ = *vq;
    new_tray_ = "#!/bin/sh\necho \"$0\" > '" + tmp_.Path("tray-started") + "'\n";
    tmp_.Mkdir("releases");
    ASSERT_OK(fs_.WriteFile(tmp_.Path("releases/vq"), new_vq_, 0755));
    ASSERT_OK(fs_.WriteFile(tmp_.Path("releases/tomekeep"), new_tray_, 0755));
    WriteManifest(platform::Sha256Hex(new_vq_), platform::Sha256Hex(new_tray_));
    server_ = std::make_unique<ServerProcess>(tmp_.Mkdir("data"),
                                              std::vector<std::string>{"--releases", tmp_.Path("releases")});
  }

  void WriteManifest(const std::string& vq_sum, const std::string& tray_sum, const std::string& vq_url = "vq",
                     const std::string& os = "linux-amd64") {
    tmp_.Write("releases/latest.json", R"({"version": "v9.9.9", "binaries": {
  ")" + os + R"(": {"url": ")" + vq_url + R"(", "sha256": ")" +
                                           vq_sum + R"("},
  ")" + os + R"(-app": {"url": "tomekeep", "sha256": ")" +
                                           tray_sum + R"("}}})");
  }

  // Signs the folder with the built tomekeep-server and returns the public key it printed.
  std::string Sign(const std::string& key_pem) {
    const std::string key = tmp_.Write("key.pem", key_pem);
    ProgramRunner r;
    ProgramRun run = r.Run(ServerProgram(), {"releases", "sign", tmp_.Path("releases"), "--key", key});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return std::string(TrimSpace(run.out));
  }

  // A checker running as the installed tray program of version v0.0.1.
  std::unique_ptr<update::Checker> MakeChecker(const std::string& public_key_hex = "") {
    update::CheckerOptions o;
    o.manifest_url = server_->base_url() + "/downloads/latest/latest.json";
    o.running_version = "v0.0.1";
    o.os_arch = "linux-amd64";
    o.cli_name = "vq";
    o.tray_name = "tomekeep";
    o.executable = [this]() -> Result<std::string> { return tmp_.Path("install/tomekeep"); };
    o.public_key = HexDecode(public_key_hex).value_or("");
    o.exit_process = [this] { exited_ = true; };
    return std::make_unique<update::Checker>(nullptr, std::move(o));
  }

  std::string TrayStartedAs() {
    for (int i = 0; i < 100; ++i) {
      auto text = fs_.ReadFile(tmp_.Path("tray-started"));
      if (text.ok() && text->ends_with("\n")) return text->substr(0, text->size() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  void ExpectInstalledAndRestarted(update::Checker& checker) {
    ASSERT_OK(checker.Install());
    EXPECT_TRUE(exited_);
    EXPECT_EQ(tmp_.Read("install/tomekeep"), new_tray_);
    EXPECT_EQ(tmp_.Read("install/vq"), new_vq_);
    EXPECT_EQ(TrayStartedAs(), tmp_.Path("install/tomekeep"));
    ProgramRunner r;
    ProgramRun version = r.Run(tmp_.Path("install/vq"), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("vq ") + version::Version + "\n");
    auto left = fs_.ReadDir(tmp_.Path("install"));
    ASSERT_OK(left);
    EXPECT_EQ(left->size(), 2u) << "no .old or partial files stay";
  }

  static constexpr char kOldVq[] = "#!/bin/sh\necho old vq\n";
  static constexpr char kOldTray[] = "#!/bin/sh\necho old tray\n";
  testing::TempDir tmp_;
  platform::FileSystem& fs_ = platform::FileSystem::Default();
  std::string new_vq_, new_tray_;
  std::unique_ptr<ServerProcess> server_;
  bool exited_ = false;
};

TEST_F(UpdateE2eTest, ANewerReleaseIsDownloadedCheckedSwappedInAndStarted) {
  auto checker = MakeChecker();
  checker->Check();
  ASSERT_TRUE(checker->Available());
  EXPECT_EQ(checker->Available()->Version, "v9.9.9");
  EXPECT_EQ(checker->Available()->Companion->FileName, "vq");
  auto [path, err] = checker->Downloaded();
  ASSERT_OK(err);
  EXPECT_NE(path, "");
  ExpectInstalledAndRestarted(*checker);
}

TEST_F(UpdateE2eTest, ASignedReleaseInstallsInABuildWithItsKey) {
  EXPECT_EQ(Sign(kKey1), kKey1Public);
  auto checker = MakeChecker(kKey1Public);
  checker->Check();
  ASSERT_OK(checker->LastCheckError());
  ASSERT_OK(checker->Downloaded().second);
  ExpectInstalledAndRestarted(*checker);
}

TEST_F(UpdateE2eTest, WhatFailsACheckReplacesNothingAndSaysWhy) {
  const std::string vq_sum = platform::Sha256Hex(new_vq_);
  const std::string tray_sum = platform::Sha256Hex(new_tray_);
  const std::string wrong_sum = platform::Sha256Hex("something else");
  std::string upper = tray_sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string key;          // the build's release key, hex
    std::string check_error;  // why no release was taken
    std::string download_error;
  } cases[] = {
      {"wrong checksum", [&] { WriteManifest(vq_sum, wrong_sum); }, "", "",
       "checksum mismatch: got " + tray_sum + ", want " + wrong_sum},
      {"empty checksum", [&] { WriteManifest(vq_sum, ""); }, "", "",
       "the release manifest gives no checksum, so it is not installed"},
      {"upper-case checksum", [&] { WriteManifest(vq_sum, upper); }, "", "",
       "checksum mismatch: got " + tray_sum + ", want " + upper},
      {"truncated download",
       [&] { tmp_.Write("releases/tomekeep", new_tray_.substr(0, new_tray_.size() / 2)); }, "", "",
       "checksum mismatch: got " + platform::Sha256Hex(new_tray_.substr(0, new_tray_.size() / 2)) +
           ", want " + tray_sum},
      {"companion fails to download", [&] { WriteManifest(vq_sum, tray_sum, "missing-vq"); }, "", "",
       "vq: download returned 404"},
      {"companion with a wrong checksum", [&] { WriteManifest(wrong_sum, tray_sum); }, "", "",
       "vq: checksum mismatch: got " + vq_sum + ", want " + wrong_sum},
      {"no entry for this platform", [&] { WriteManifest(vq_sum, tray_sum, "vq", "windows-amd64"); }, "", "",
       ""},
      {"signed with another key", [&] { Sign(kKey2); }, kKey1Public,
       "release manifest signature does not verify", ""},
      {"changed after signing",
       [&] {
         Sign(kKey1);
         WriteManifest(vq_sum, wrong_sum);
       },
       kKey1Public, "release manifest signature does not verify", ""},
      {"not signed at all", [] {}, kKey1Public, "release manifest is not signed: its signature returned 404",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteManifest(vq_sum, tray_sum);
    ASSERT_OK(fs_.WriteFile(tmp_.Path("releases/tomekeep"), new_tray_, 0755));
    (void)fs_.Remove(tmp_.Path("releases/latest.json.sig"));
    c.arrange();

    auto checker = MakeChecker(c.key);
    checker->Check();
    EXPECT_EQ(checker->LastCheckError().ok() ? "" : checker->LastCheckError().message(), c.check_error);
    EXPECT_EQ(checker->Available().has_value(), c.check_error.empty() && !c.download_error.empty());
    auto [path, err] = checker->Downloaded();
    EXPECT_EQ(path, "");
    EXPECT_EQ(err.ok() ? "" : err.message(), c.download_error);
    EXPECT_EQ(checker->Install().message(), "no update downloaded");
    EXPECT_EQ(tmp_.Read("install/vq"), kOldVq);
    EXPECT_EQ(tmp_.Read("install/tomekeep"), kOldTray);
    EXPECT_FALSE(exited_);
  }
}

}  // namespace
}  // namespace vq::e2e
