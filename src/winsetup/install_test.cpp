/*
 * Exercises install, uninstall and the login switch with real files in a temporary folder and a
 * desktop that exists only in memory. Fixture provides a release folder to install from and an
 * install folder to install into; FakeDesktop keeps PATH, autostart and the menu entry in public
 * fields that the tests read afterwards. FaultFs is passed in where a file operation has to fail,
 * which shows how far a sequence got and what it left behind.
 */
#include "winsetup/install.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::winsetup {
namespace {

using testing::FaultFs;
using testing::FsOp;
using testing::TempDir;

// A desktop whose PATH and autostart are plain fields, so the install's own steps show.
class FakeDesktop final : public Desktop {
 public:
  explicit FakeDesktop(std::string dir) : dir_(std::move(dir)) {}

  // Windows names are used on whatever system the tests run, so the expected notes and messages
  // are the same everywhere.
  std::string CliFileName() const override { return "vq.exe"; }
  std::string TrayFileName() const override { return "Tomekeep.exe"; }
  std::string InstallDir() override { return dir_; }
  // Cleaning removes differences such as "a/./b" against "a/b"; upper and lower case still count
  // as different.
  bool SameFolder(const std::string& a, const std::string& b) override {
    return filepath::Clean(a) == filepath::Clean(b);
  }
  // Goes to the default file system, so faults set on a FaultFs do not reach this step.
  Error MakeInstallDir() override { return platform::FileSystem::Default().MkdirAll(dir_, 0755); }
  bool OnPath(const std::string& dir) override { return path == dir; }
  Result<bool> AddToPath(const std::string& dir) override {
    // Fails before `path` is changed, so a failed call leaves PATH as it was.
    if (path_error) return Error::New("cannot write PATH: denied");
    // False means that nothing had to change, which Install reports as PathChanged.
    if (path == dir) return false;
    path = dir;
    return true;
  }
  Result<bool> RemoveFromPath(const std::string& dir) override {
    // Another folder's entry is left alone and reported as no change.
    if (path != dir) return false;
    path.clear();
    return true;
  }
  // Gives no remark, so the notes a test sees come from the install code alone.
  std::optional<std::string> PathNote() override { return std::nullopt; }
  bool AutostartEnabled() override { return autostart; }
  Error SetAutostart(bool enable) override {
    // Counts removals as well as registrations, which lets a test tell "never called" from "called
    // with false".
    ++autostart_calls;
    autostart = enable;
    return {};
  }
  Error SetMenuEntry(bool enable) override {
    menu = enable;
    return {};
  }
  void RemoveMadeFolders() override {}

  // Stands for the whole user PATH and holds one folder at most; empty means vq is not on it.
  std::string path;
  // Set by a test to make AddToPath fail.
  bool path_error = false;
  bool autostart = false;
  int autostart_calls = 0;
  bool menu = false;

 private:
  std::string dir_;
};

struct Fixture {
  // Must stay the first member: members are initialised in the order of declaration, and the paths
  // below are made from it.
  TempDir tmp;
  std::string release = tmp.Mkdir("release");
  std::string installed = tmp.Path("Programs/Tomekeep");
  FakeDesktop desktop{installed};

  // Install uses only the folder of this path, to look for the programs beside it.
  std::string running() const { return filepath::Join(release, "vq.exe"); }
};

TEST(InstallTest, CopiesBothProgramsAndSettlesPathAndAutostart) {
  Fixture f;
  f.tmp.Write("release/vq.exe", "new vq");
  f.tmp.Write("release/Tomekeep.exe", "new tray");
  // An older vq makes the first copy a replacement, while the tray program is installed fresh.
  f.tmp.Write("Programs/Tomekeep/vq.exe", "old vq");

  auto [res, err] = Install({}, f.running(), f.desktop);
  ASSERT_OK(err);
  EXPECT_EQ(res.InstallDir, f.installed);
  EXPECT_EQ(res.Copied, (std::vector<std::string>{"vq.exe", "Tomekeep.exe"}));
  EXPECT_TRUE(res.PathChanged);
  EXPECT_TRUE(res.AutostartSet);
  EXPECT_TRUE(res.Notes.empty());
  EXPECT_EQ(f.tmp.Read("Programs/Tomekeep/vq.exe"), "new vq");
  EXPECT_EQ(f.tmp.Read("Programs/Tomekeep/Tomekeep.exe"), "new tray");
  // The swap sets the old program aside under this name and must remove it after success.
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), f.tmp.Path("Programs/Tomekeep/vq.exe.old")));
  EXPECT_EQ(f.desktop.path, f.installed);
  EXPECT_TRUE(f.desktop.autostart && f.desktop.menu);

  // A second install finds PATH settled already.
  auto [again, err2] = Install({}, f.running(), f.desktop);
  ASSERT_OK(err2);
  EXPECT_FALSE(again.PathChanged);
}

TEST(InstallTest, OnlyVqBesideTheRunningProgram) {
  // Only vq.exe is in the release folder in each case. What varies is whether the install folder
  // already holds a tray program and whether autostart was declined.
  struct Case {
    const char* what;
    bool tray_installed_before;
    bool no_autostart;
    // The full list in order: the copy step's note comes before the autostart step's.
    std::vector<std::string> notes;
    bool autostart_set;
  } cases[] = {
      {"first install",
       false,
       false,
       {"Tomekeep.exe not found next to the running binary; not installed",
        "Tomekeep.exe is not installed, so nothing was registered to start at login"},
       false},
      {"tray installed earlier",
       true,
       false,
       {"Tomekeep.exe not found next to the running binary; not installed"},
       true},
      {"no autostart asked",
       false,
       true,
       {"Tomekeep.exe not found next to the running binary; not installed"},
       false},
  };
  for (const auto& c : cases) {
    // A new fixture per case, so files and autostart calls of one case do not show in the next.
    Fixture f;
    f.tmp.Write("release/vq.exe", "vq");
    if (c.tray_installed_before) f.tmp.Write("Programs/Tomekeep/Tomekeep.exe", "tray");
    auto [res, err] = Install({.NoAutostart = c.no_autostart}, f.running(), f.desktop);
    ASSERT_OK(err) << c.what;
    EXPECT_EQ(res.Copied, std::vector<std::string>{"vq.exe"}) << c.what;
    EXPECT_EQ(res.Notes, c.notes) << c.what;
    EXPECT_EQ(res.AutostartSet, c.autostart_set) << c.what;
    // With autostart declined, SetAutostart must not be called at all, not even to remove an
    // entry.
    if (c.no_autostart) {
      EXPECT_EQ(f.desktop.autostart_calls, 0) << c.what << ": the Run key is never touched";
    }
  }
}

TEST(InstallTest, FromTheInstallFolderItselfCopiesNothing) {
  Fixture f;
  f.tmp.Write("Programs/Tomekeep/vq.exe", "vq");
  f.tmp.Write("Programs/Tomekeep/Tomekeep.exe", "tray");
  // The running path lies in the install folder, so SameFolder holds and the copy step is skipped.
  auto [res, err] = Install({}, filepath::Join(f.installed, "vq.exe"), f.desktop);
  ASSERT_OK(err);
  EXPECT_TRUE(res.Copied.empty());
  // Skipping the copy does not skip the rest: PATH and autostart are still settled.
  EXPECT_TRUE(res.PathChanged && res.AutostartSet);
  EXPECT_EQ(f.tmp.Read("Programs/Tomekeep/vq.exe"), "vq");
}

TEST(InstallTest, AFailedCopyPutsTheOldProgramBackAndEndsTheInstall) {
  Fixture f;
  f.tmp.Write("release/vq.exe", "new vq");
  f.tmp.Write("release/Tomekeep.exe", "new tray");
  f.tmp.Write("Programs/Tomekeep/vq.exe", "old vq");
  // The fault set below is tied to the path vq.exe.new, so the renames that move the old program
  // aside and back still work.
  FaultFs fs;
  // The new program cannot take the name: the old one must come back from its ".old" copy.
  fs.FailOn(FsOp::kRename, Error::New("disk full"), filepath::Join(f.installed, "vq.exe.new"));
  auto [res, err] = Install({}, f.running(), f.desktop, fs);
  ASSERT_FALSE(err.ok());
  // The text before the colon is the wording Install passes to swapInFile, the rest is the
  // injected error.
  EXPECT_EQ(err.message(), "cannot install " + filepath::Join(f.installed, "vq.exe") + ": disk full");
  EXPECT_EQ(f.tmp.Read("Programs/Tomekeep/vq.exe"), "old vq");
  auto& real = platform::FileSystem::Default();
  EXPECT_FALSE(platform::Exists(real, filepath::Join(f.installed, "vq.exe.old")));
  EXPECT_FALSE(platform::Exists(real, filepath::Join(f.installed, "vq.exe.new")));
  // vq comes first, so its failure also means that the tray program was never tried.
  EXPECT_TRUE(res.Copied.empty());
  EXPECT_TRUE(f.desktop.path.empty()) << "PATH is not touched after a failed copy";
}

TEST(InstallTest, APathErrorEndsTheInstallWithWhatWasDone) {
  Fixture f;
  f.tmp.Write("release/vq.exe", "vq");
  f.desktop.path_error = true;
  auto [res, err] = Install({}, f.running(), f.desktop);
  EXPECT_EQ(err.message(), "cannot write PATH: denied");
  // The copy ran before the PATH step, so it stays done and is reported along with the error.
  EXPECT_EQ(res.Copied, std::vector<std::string>{"vq.exe"});
  // Autostart comes after PATH and is therefore never reached.
  EXPECT_FALSE(f.desktop.autostart);
}

TEST(SetLoginItemTest, RegistersOnlyAnInstalledTrayProgram) {
  Fixture f;
  // No tray program has been written yet, so enabling is refused before the desktop is asked.
  Error refused = SetLoginItem(true, f.desktop);
  EXPECT_EQ(refused.message(), "Tomekeep.exe is not installed in " + f.installed + " — run `vq app install` first");
  EXPECT_EQ(f.desktop.autostart_calls, 0);
  EXPECT_OK(SetLoginItem(false, f.desktop)) << "removing needs nothing installed";
  // The file's presence in the install folder is all that is checked, so plain text is enough to
  // stand for the program.
  f.tmp.Write("Programs/Tomekeep/Tomekeep.exe", "tray");
  ASSERT_OK(SetLoginItem(true, f.desktop));
  EXPECT_TRUE(f.desktop.autostart);
}

TEST(UninstallTest, UndoesEachStep) {
  Fixture f;
  f.tmp.Write("release/vq.exe", "vq");
  f.tmp.Write("release/Tomekeep.exe", "tray");
  // The install result is not needed here; `second` is its error.
  ASSERT_OK(Install({}, f.running(), f.desktop).second);

  auto [res, err] = Uninstall(f.desktop);
  ASSERT_OK(err);
  // True because the install above put the folder on PATH; without it there would be nothing to
  // take off.
  EXPECT_TRUE(res.PathChanged);
  EXPECT_TRUE(res.Notes.empty());
  EXPECT_TRUE(f.desktop.path.empty());
  EXPECT_FALSE(f.desktop.autostart || f.desktop.menu);
  EXPECT_FALSE(platform::Exists(platform::FileSystem::Default(), f.installed));

  // Nothing left to undo is no error.
  auto [again, err2] = Uninstall(f.desktop);
  ASSERT_OK(err2);
  // PATH is already empty and the folder gone, so each step finds nothing to do and the call still
  // succeeds.
  EXPECT_FALSE(again.PathChanged);
}

TEST(UninstallTest, AnInstallFolderThatCannotGoIsANote) {
  Fixture f;
  f.tmp.Write("Programs/Tomekeep/Tomekeep.exe", "running tray");
  FaultFs fs;
  // Imitates a running tray program that keeps the folder from being deleted.
  fs.FailOn(FsOp::kRemoveAll, Error::New("access is denied"), f.installed);
  auto [res, err] = Uninstall(f.desktop, fs);
  // The uninstall counts as successful although the folder remains; the note tells the user what
  // is left to do.
  ASSERT_OK(err);
  EXPECT_EQ(res.Notes, std::vector<std::string>{
                           "could not remove " + f.installed +
                           " (access is denied) — quit Tomekeep from the tray and delete it by hand"});
}

}  // namespace
}  // namespace vq::winsetup
