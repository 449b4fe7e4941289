// A run-time check of the Win32 platform layer, cross-compiled with mingw-w64 and run under Wine
// by the wine_check target. Prints each failed check and exits non-zero when any failed.
#include <cstdio>
#include <string>

#include "base/error.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/wine/check.h"

namespace {

// CHECK evaluates its detail even when the condition holds, so this must also accept an Error that
// is ok.
std::string Message(const vq::Error& err) { return err.ok() ? "ok" : err.message(); }

}  // namespace

// Runs all groups against one scratch folder, and later groups use what earlier ones left there:
// x.md, B.md and the folder a. A failed check is counted and the run goes on, so one early failure
// can cause several later ones.
int main() {
  using namespace vq;
  using platform::FileType;
  auto& fs = platform::FileSystem::Default();

  // Paths.
  CHECK(filepath::Join(R"(C:\proj)", "a/b.md") == R"(C:\proj\a\b.md)");
  // \proj still depends on the current drive, so it is not absolute.
  CHECK(filepath::IsAbs(R"(C:\proj)") && !filepath::IsAbs(R"(\proj)"));
  // A device name stays reserved with an extension, so nul.txt is no ordinary local file.
  CHECK(!filepath::IsLocal("nul.txt") && filepath::IsLocal(R"(a\b)"));
  // Case and slash direction must not matter when the common part is found: one step up from npcs
  // reaches proj, then art\t.png follows.
  CHECK(filepath::Rel(R"(C:\Proj\npcs)", "c:/proj/art/t.png").value_or("") == R"(..\art\t.png)");
  CHECK(!filepath::Rel(R"(C:\proj)", R"(D:\proj)").ok(), "no relative path between drives");

  // Files and folders.
  std::string tmp = platform::GetEnv("TEMP").value_or(R"(C:\windows\temp)");
  // The process id keeps runs that overlap from sharing a folder.
  std::string root = filepath::Join(tmp, "vq-platform-check-" + std::to_string(platform::ProcessId()));
  CHECK(fs.MkdirAll(filepath::Join(root, R"(a\b)"), 0755).ok());
  CHECK(fs.MkdirAll(filepath::Join(root, R"(a\b)"), 0755).ok(), "an existing folder is success");
  // Unlike MkdirAll above, Mkdir has to report a folder that already exists.
  Error exists = fs.Mkdir(filepath::Join(root, "a"), 0755);
  CHECK(exists.Is(ErrExist()), Message(exists));
  CHECK(fs.WriteFile(filepath::Join(root, "x.md"), "hello", 0644).ok());
  auto data = fs.ReadFile(filepath::Join(root, "x.md"));
  CHECK(data.ok() && *data == "hello", Message(data.error()));
  auto missing = fs.ReadFile(filepath::Join(root, "nope.md"));
  CHECK(!missing.ok() && missing.error().Is(ErrNotExist()), Message(missing.error()));
  // The text is compared up to the colon only, because the reason after it is the system's own
  // wording.
  CHECK(!missing.ok() &&
            missing.error().message().starts_with("open " + filepath::Join(root, "nope.md") + ": "),
        Message(missing.error()));
  if (auto reader = fs.OpenRead(filepath::Join(root, "x.md")); !reader.ok()) {
    CHECK(reader.ok(), Message(reader.error()));
  } else {  // closed at the end of this block, before the file is renamed over
    char buf[8];
    auto middle = (*reader)->ReadAt(1, buf, 3);
    CHECK(middle.ok() && std::string(buf, *middle) == "ell");
    // Offset 3 of "hello" leaves two bytes, though eight are asked for.
    auto tail = (*reader)->ReadAt(3, buf, 8);
    CHECK(tail.ok() && std::string(buf, *tail) == "lo", "a short read at the end");
    auto past = (*reader)->ReadAt(9, buf, 8);
    CHECK(past.ok() && *past == 0, "nothing past the end");
  }
  auto info = fs.Stat(filepath::Join(root, "x.md"));
  // Counted from 1970, the bound falls in September 2020; a time left in Windows' 100-nanosecond
  // units would be far too small to pass.
  CHECK(info.ok() && info->is_regular() && info->size == 5 && info->mtime_ns > 1'600'000'000'000'000'000LL);
  CHECK(fs.Stat(filepath::Join(root, "a")).value_or(platform::FileInfo{}).is_dir());
  CHECK(fs.WriteFile(filepath::Join(root, "B.md"), "b", 0644).ok());
  auto entries = fs.ReadDir(root);
  CHECK(entries.ok() && entries->size() == 3, Message(entries.error()));
  if (entries.ok() && entries->size() == 3) {
    // The order is by byte value, so "B" (0x42) comes before "a" (0x61); an order without case
    // would put "a" first.
    CHECK((*entries)[0].name == "B.md" && (*entries)[1].name == "a" && (*entries)[2].name == "x.md", "order");
    CHECK((*entries)[1].type == FileType::kDirectory && (*entries)[2].type == FileType::kRegular, "types");
  }
  // Hidden before the listing, to show that ReadDirInfo keeps hidden entries and reports the flag.
  CHECK(fs.SetHidden(filepath::Join(root, "a"), true).ok());
  auto infos = fs.ReadDirInfo(root);
  CHECK(infos.ok() && infos->size() == 3, Message(infos.error()));
  if (infos.ok() && infos->size() == 3) {
    CHECK((*infos)[0].name == "B.md" && (*infos)[1].name == "a" && (*infos)[2].name == "x.md",
          "listing order");
    CHECK((*infos)[1].info.is_dir() && (*infos)[1].info.hidden, "a hidden folder in the listing");
    auto lstat = fs.Lstat(filepath::Join(root, "x.md"));
    const platform::FileInfo& x = (*infos)[2].info;
    // The listing must agree with Lstat on each of these fields, so that a caller can use either
    // source.
    CHECK(lstat.ok() && x.is_regular() && x.size == lstat->size && x.mtime_ns == lstat->mtime_ns &&
              x.mode == lstat->mode && !x.hidden,
          "the listing says what Lstat says");
  }
  CHECK(fs.SetHidden(filepath::Join(root, "a"), false).ok());

  // Temporary files, flushing and replacing.
  auto created = fs.CreateTemp(root, ".x.md.tmp", "");
  CHECK(created.ok(), Message(created.error()));
  if (created.ok()) {
    auto& file = **created;
    CHECK(filepath::Base(file.path()).starts_with(".x.md.tmp"), file.path());
    CHECK(file.Append("new ").ok() && file.Append("content").ok());
    CHECK(file.Sync().ok());
    // The file is closed before the rename, because Windows refuses to rename a file held open
    // without delete sharing.
    CHECK(file.Close().ok() && file.Close().ok(), "close is idempotent");
    CHECK(fs.Rename(file.path(), filepath::Join(root, "x.md")).ok(), "rename replaces");
    CHECK(fs.WriteFile(filepath::Join(root, "y.md"), "y", 0644).ok());
    // The refusal must leave y.md in place, since the next check renames it again.
    CHECK(fs.RenameNoReplace(filepath::Join(root, "y.md"), filepath::Join(root, "x.md")).Is(ErrExist()),
          "rename without replacing refuses a taken name");
    CHECK(fs.RenameNoReplace(filepath::Join(root, "y.md"), filepath::Join(root, "z.md")).ok(),
          "rename without replacing takes a free name");
    CHECK(fs.ReadFile(filepath::Join(root, "z.md")).value_or("") == "y");
    CHECK(fs.Remove(filepath::Join(root, "z.md")).ok());
    auto no_follow = fs.OpenReadNoFollow(filepath::Join(root, "x.md"));
    char first = 0;
    CHECK(no_follow.ok() && (*no_follow)->ReadAt(0, &first, 1).value_or(0) == 1 && first == 'n',
          "opening without following reads a plain file");
    CHECK(!fs.OpenReadNoFollow(root).ok(), "opening without following refuses a folder");
    CHECK(fs.SyncDir(root).ok(), "flushing a folder succeeds");
    // This shows both that the first rename replaced "hello" and that the refused one did not put
    // "y" here.
    CHECK(fs.ReadFile(filepath::Join(root, "x.md")).value_or("") == "new content");
  }

  // Attributes.
  CHECK(fs.Chmod(filepath::Join(root, "B.md"), 0444).ok());
  CHECK(fs.Stat(filepath::Join(root, "B.md")).value_or(platform::FileInfo{}).mode == 0444u, "read-only");
  // DeleteFileW refuses a file with the read-only attribute, so Remove has to deal with that
  // itself.
  CHECK(fs.Remove(filepath::Join(root, "B.md")).ok(), "a read-only file can be removed");
  CHECK(fs.SetHidden(filepath::Join(root, "x.md"), true).ok());
  CHECK(fs.Stat(filepath::Join(root, "x.md")).value_or(platform::FileInfo{}).hidden, "hidden");

  // Paths longer than MAX_PATH.
  std::string deep = root;
  // Each round adds 18 characters and a separator, so 30 rounds add 570, well past the 260 of
  // MAX_PATH.
  for (int i = 0; i < 30; ++i) deep = filepath::Join(deep, "a-long-folder-name");
  CHECK(fs.MkdirAll(deep, 0755).ok());
  CHECK(fs.WriteFile(filepath::Join(deep, "f.md"), "deep", 0644).ok());
  CHECK(fs.ReadFile(filepath::Join(deep, "f.md")).value_or("") == "deep");

  // The tree still holds the deep folders and the hidden x.md, so removal has to cope with both.
  CHECK(fs.RemoveAll(root).ok());
  CHECK(!platform::Exists(fs, root));
  CHECK(fs.RemoveAll(root).ok(), "removing what is missing is success");

  // Environment and process.
  platform::SetEnv("VQ_PLATFORM_CHECK", "v a l");
  CHECK(platform::GetEnv("VQ_PLATFORM_CHECK") == std::optional<std::string>("v a l"));
  platform::SetEnv("VQ_PLATFORM_CHECK", "");
  // A variable set to nothing must stay distinct from one that is not set, which the check after
  // UnsetEnv covers.
  CHECK(platform::GetEnv("VQ_PLATFORM_CHECK") == std::optional<std::string>(""), "set but empty");
  platform::UnsetEnv("VQ_PLATFORM_CHECK");
  CHECK(!platform::GetEnv("VQ_PLATFORM_CHECK").has_value());
  CHECK(platform::HomeDir().ok() && platform::UserDataDir().ok());
  CHECK(platform::ExecutablePath().value_or("").ends_with("platform_check.exe"));
  CHECK(platform::ProcessAlive(platform::ProcessId()) && !platform::ProcessAlive(0));
  CHECK(!platform::HostName().empty());

  // Crypto.
  CHECK(platform::Sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means the
  // generator repeats itself.
  CHECK(platform::SecureRandomBytes(32).size() == 32 &&
        platform::SecureRandomBytes(32) != platform::SecureRandomBytes(32));
  // The explicit length makes std::string take all 32 bytes instead of reading up to a zero byte.
  CHECK(platform::Pbkdf2HmacSha256("password", "salt", 4096, 32) ==
        std::string("\xc5\xe4\x78\xd5\x92\x88\xc8\x41\xaa\x53\x0d\xb6\x84\x5c\x4c\x8d"
                    "\x96\x28\x93\xa0\x01\xce\x4e\x11\xa4\x96\x38\x73\xaa\x98\x13\x4a",
                    32));

  return vq::wine::CheckSummary("platform check");
}
