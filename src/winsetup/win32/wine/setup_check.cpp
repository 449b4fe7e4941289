// A run-time check of the Windows install against the registry of the Wine prefix it runs in:
// the user PATH value (kept as REG_EXPAND_SZ or REG_SZ, no duplicate on a second install, other
// entries byte for byte after uninstall, entries compared as Windows does) and the Run-key value,
// then a whole install and uninstall. Prints each failed check and exits non-zero when any
// failed. Puts back the PATH and Run values it found.
#include <cstdio>
#include <string>

#include "base/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/user_registry.h"
#include "platform/win32/wine/check.h"
#include "winsetup/desktop.h"
#include "winsetup/install.h"

namespace {

using vq::platform::UserPathValue;

UserPathValue ReadPath() {
  return vq::platform::ReadUserPath().value_or(UserPathValue{"<unreadable>", false});
}

}  // namespace

int main() {
  using namespace vq;
  auto& fs = platform::FileSystem::Default();
  winsetup::Desktop& desktop = winsetup::Desktop::Default();
  const Result<UserPathValue> saved_path = platform::ReadUserPath();
  const Result<std::string> saved_run = platform::ReadRunValue("Tomekeep");
  CHECK(saved_path.ok() && saved_run.ok(), "the registry is readable");

  const std::string dir = R"(C:\Users\me\AppData\Local\Programs\Tomekeep)";

  // An expandable PATH keeps its type and its %VARIABLE% references.
  const std::string expandable = R"(C:\Tools;%SystemRoot%\system32;;"C:\Program Files\Git\cmd")";
  CHECK(platform::WriteUserPath({expandable, true}).ok());
  CHECK(!desktop.OnPath(dir));
  CHECK(desktop.AddToPath(dir).value_or(false), "added");
  UserPathValue added = ReadPath();
  CHECK(added.text == expandable + ";" + dir && added.expandable, added.text);
  CHECK(desktop.OnPath(dir));
  CHECK(!desktop.AddToPath(dir).value_or(true), "a second install adds nothing");
  CHECK(ReadPath().text == added.text, "no duplicate entry");
  CHECK(desktop.RemoveFromPath(dir).value_or(false), "removed");
  UserPathValue removed = ReadPath();
  CHECK(removed.text == expandable && removed.expandable, removed.text);

  // Present already in another spelling: quoted, trailing backslash, other letter case; REG_SZ.
  const std::string spelled = R"(C:\Tools;"c:\users\ME\appdata\local\programs\tomekeep\";D:\x)";
  CHECK(platform::WriteUserPath({spelled, false}).ok());
  CHECK(desktop.OnPath(dir));
  CHECK(!desktop.AddToPath(dir).value_or(true), "found in another spelling");
  CHECK(ReadPath().text == spelled, "nothing written");
  CHECK(desktop.RemoveFromPath(dir).value_or(false));
  UserPathValue plain = ReadPath();
  CHECK(plain.text == R"(C:\Tools;D:\x)" && !plain.expandable, plain.text);

  // Forward slashes and a trailing slash, twice.
  CHECK(platform::WriteUserPath({"c:/users/me/appdata/local/programs/tomekeep/;C:\\A;;" + dir + "\\", true})
            .ok());
  CHECK(desktop.RemoveFromPath(dir).value_or(false));
  CHECK(ReadPath().text == "C:\\A;", ReadPath().text);

  // The Run-key value.
  CHECK(desktop.SetAutostart(false).ok(), "removing a missing value succeeds");
  CHECK(!desktop.AutostartEnabled());
  CHECK(desktop.SetAutostart(true).ok());
  CHECK(desktop.AutostartEnabled());
  CHECK(platform::ReadRunValue("Tomekeep").value_or("") ==
            "\"" + filepath::Join(desktop.InstallDir(), "Tomekeep.exe") + "\"",
        platform::ReadRunValue("Tomekeep").value_or(""));
  CHECK(desktop.SetAutostart(false).ok());
  CHECK(!desktop.AutostartEnabled());

  // A whole install and uninstall, into a LOCALAPPDATA of its own.
  const std::string tmp = platform::GetEnv("TEMP").value_or(R"(C:\windows\temp)");
  const std::string root = filepath::Join(tmp, "vq-setup-check-" + std::to_string(platform::ProcessId()));
  platform::SetEnv("LOCALAPPDATA", filepath::Join(root, "Local"));
  const std::string release = filepath::Join(root, "release");
  CHECK(fs.MkdirAll(release, 0755).ok());
  CHECK(fs.WriteFile(filepath::Join(release, "vq.exe"), "vq", 0755).ok());
  CHECK(fs.WriteFile(filepath::Join(release, "Tomekeep.exe"), "tray", 0755).ok());
  const std::string before = R"(%USERPROFILE%\bin;C:\Tools\)";
  CHECK(platform::WriteUserPath({before, true}).ok());
  const std::string installed = filepath::Join(root, R"(Local\Programs\Tomekeep)");

  auto [first, err1] = winsetup::Install({}, filepath::Join(release, "vq.exe"));
  CHECK(err1.ok(), err1.ok() ? "" : err1.message());
  CHECK(first.InstallDir == installed, first.InstallDir);
  CHECK(first.Copied.size() == 2 && first.PathChanged && first.AutostartSet && first.Notes.empty());
  CHECK(fs.ReadFile(filepath::Join(installed, "Tomekeep.exe")).value_or("") == "tray");
  CHECK(ReadPath().text == before + ";" + installed, ReadPath().text);
  auto [second, err2] = winsetup::Install({}, filepath::Join(release, "vq.exe"));
  CHECK(err2.ok() && !second.PathChanged, "a second install leaves PATH alone");
  CHECK(ReadPath().text == before + ";" + installed, "no duplicate entry");

  auto [gone, err3] = winsetup::Uninstall();
  CHECK(err3.ok() && gone.PathChanged && gone.Notes.empty(), err3.ok() ? "" : err3.message());
  UserPathValue after = ReadPath();
  CHECK(after.text == before && after.expandable, "the other entries byte for byte: " + after.text);
  CHECK(!desktop.AutostartEnabled());
  CHECK(!platform::Exists(fs, installed));
  (void)fs.RemoveAll(root);

  // Put back what was there.
  if (saved_path.ok()) CHECK(platform::WriteUserPath(*saved_path).ok());
  if (saved_run.ok() && !saved_run->empty()) CHECK(platform::WriteRunValue("Tomekeep", *saved_run).ok());

  return vq::wine::CheckSummary("setup check");
}
