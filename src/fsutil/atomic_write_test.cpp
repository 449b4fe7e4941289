/*
 * Runs atomic writes in fresh temporary folders and checks what readers would find there
 * afterwards. Where the order of steps or a failing step matters, the write goes through a
 * FaultFs, which records its calls and can fail a chosen operation. The tests read the temporary
 * file's name from the recorded rename, since the name no longer exists once the write has
 * succeeded. Contents and listings are read outside the FaultFs, so the checks add nothing to its
 * record.
 */
#include "fsutil/atomic_write.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/path.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::fsutil {
namespace {

using platform::FileSystem;
using testing::FaultFs;
using testing::FsCall;
using testing::FsOp;

// Lists through the default file system, not a test's FaultFs. A folder that cannot be listed
// gives the same empty result as an empty one. Callers compare against at most one name, or only
// the count, so listing order does not matter.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = FileSystem::Default().ReadDir(dir);
  if (entries.ok()) {
    for (const auto& e : *entries) names.push_back(e.name);
  }
  return names;
}

TEST(WriteFileAtomicTest, CreatesAndReplacesWithMode) {
  testing::TempDir dir;
  const std::string target = dir.Path("notes.md");
  ASSERT_OK(writeFileAtomic(target, "first", 0600));
  EXPECT_EQ(dir.Read("notes.md"), "first");
  // The expected mode goes through StoredPermissions because what a platform reports for a regular
  // file need not be the plain 0600 that was asked for.
  EXPECT_EQ(FileSystem::Default().Stat(target)->mode,
            platform::StoredPermissions(0600, platform::FileType::kRegular));

  // Replaces 5 bytes with 1 << 20 = 1,048,576 and changes the mode too, which shows that the mode
  // comes from this call and not from the file being replaced.
  ASSERT_OK(writeFileAtomic(target, std::string(1 << 20, 'x'), 0644));
  EXPECT_EQ(dir.Read("notes.md"), std::string(1 << 20, 'x'));
  EXPECT_EQ(FileSystem::Default().Stat(target)->mode,
            platform::StoredPermissions(0644, platform::FileType::kRegular));

  // Empty content is still a write: the old megabyte must give way to an empty file, not stay in
  // place.
  ASSERT_OK(writeFileAtomic(target, "", 0644));
  EXPECT_EQ(dir.Read("notes.md"), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"notes.md"});  // no temporary left
}

TEST(WriteFileAtomicTest, TempFileIsHiddenSiblingOfTarget) {
  testing::TempDir dir;
  FaultFs fs;
  const std::string target = dir.Path("npcs/goblin.md");
  dir.Mkdir("npcs");
  ASSERT_OK(writeFileAtomic(target, "data", 0644, fs));
  std::string tmp;
  for (const auto& call : fs.calls()) {
    // A rename is recorded under its source path, which is the temporary file.
    if (call.op == FsOp::kRename) tmp = call.path;
  }
  EXPECT_EQ(filepath::Dir(tmp), dir.Path("npcs"));
  std::string base = filepath::Base(tmp);
  // Must hold before the digits are checked, because offset 14 below is the length of
  // ".goblin.md.tmp".
  ASSERT_TRUE(base.starts_with(".goblin.md.tmp")) << base;
  // Rules out a name with no digits at all, for which the search below would also return npos.
  EXPECT_GT(base.size(), std::string(".goblin.md.tmp").size());
  EXPECT_EQ(base.find_first_not_of("0123456789", 14), std::string::npos) << base;
}

// Prepared, the new content waits complete beside the target: the target is untouched until
// Commit renames, and a write dropped after Prepare leaves nothing behind.
TEST(WriteFileAtomicTest, PreparedWriteOnlyRenamesOnCommitAndLeavesNothingWhenDropped) {
  testing::TempDir dir;
  dir.Write("doc.md", "old\n");
  const std::string target = dir.Path("doc.md");
  // The dropped write runs first, so the target still holds "old\n" when the committed one begins.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    FaultFs fs;
    {
      // The inner block ends the AtomicFile's life before the checks below it; in the dropped
      // pass, that destruction is what removes the temporary file.
      auto file = AtomicFile::Create(target, fs);
      ASSERT_OK(file);
      ASSERT_OK((*file)->Append("new\n"));
      ASSERT_OK((*file)->Prepare(0600));
      EXPECT_EQ(dir.Read("doc.md"), "old\n");
      EXPECT_EQ(Names(dir.path()).size(), 2u);  // the target and its prepared temporary
      // Taken after Prepare, so this count is also the index of the first call that Commit makes.
      const std::size_t calls = fs.calls().size();
      if (commit) {
        ASSERT_OK((*file)->Commit(0600));
        // Only the rename and the folder's flush remain after Prepare.
        ASSERT_EQ(fs.calls().size(), calls + 2);
        EXPECT_EQ(fs.calls()[calls].op, FsOp::kRename);
      }
    }
    EXPECT_EQ(dir.Read("doc.md"), commit ? "new\n" : "old\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"doc.md"});
    if (commit) {
      EXPECT_EQ(FileSystem::Default().Stat(target).value().mode,
                platform::StoredPermissions(0600, platform::FileType::kRegular));
    }
  }
}

// A 255-byte name is the longest that common file systems accept, so a temporary name that
// repeated it whole and added "." and ".tmp" with digits would be too long. The name is therefore
// cut to at most 200 bytes, and only in the temporary: the target keeps its full name.
TEST(WriteFileAtomicTest, LongestNamesStillGetATemporarySibling) {
  struct Case {
    std::string name;
    std::string temp_base;  // what the temporary name repeats
  } cases[] = {
      {std::string(255, 'n'), std::string(200, 'n')},
      // 2-byte characters: the cut must not split one.
      {"x" +
           [] {
             std::string s;
             // 1 + 127 * 2 = 255 bytes, as long as the first case.
             for (int i = 0; i < 127; ++i) s += "\xC3\xA9";
             return s;
           }(),
       "x" +
           [] {
             std::string s;
             // 1 + 99 * 2 = 199 bytes. One more character would end at byte 201, so the cut falls
             // back to 199 instead of taking half of it.
             for (int i = 0; i < 99; ++i) s += "\xC3\xA9";
             return s;
           }()},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    FaultFs fs;
    const std::string target = dir.Path(c.name);
    ASSERT_OK(writeFileAtomic(target, "long", 0644, fs));
    EXPECT_EQ(dir.Read(c.name), "long");
    std::string tmp;
    for (const auto& call : fs.calls()) {
      if (call.op == FsOp::kRename) tmp = filepath::Base(call.path);
    }
    // Requiring ".tmp" right after the repeated part pins the exact length of the cut: a longer or
    // shorter one would fail here.
    EXPECT_TRUE(tmp.starts_with("." + c.temp_base + ".tmp")) << tmp;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{c.name});
  }
}

// Fails each step up to the rename in turn, once over an existing file and once with no target.
// Flushing the folder is not in the table because it comes after the rename, when the old content
// is already gone; FlushesTheFolderAfterTheRename covers it.
TEST(WriteFileAtomicTest, EachFailedStepKeepsOldContentAndLeavesNoTemp) {
  const Error injected = Error::New("disk on fire");
  struct Case {
    FsOp op;
    std::string context;
  } cases[] = {
      {FsOp::kCreateTemp, "creating temp file for"},
      {FsOp::kAppend, "writing"},
      {FsOp::kSync, "syncing"},
      {FsOp::kClose, "closing temp file for"},
      {FsOp::kChmod, "setting mode on"},
      {FsOp::kRename, "replacing"},
  };
  for (const auto& c : cases) {
    for (bool existed : {true, false}) {
      testing::TempDir dir;
      const std::string target = dir.Path("notes.md");
      if (existed) dir.Write("notes.md", "old content");
      FaultFs fs;
      fs.FailOn(c.op, injected);
      Error err = writeFileAtomic(target, "new content", 0644, fs);
      ASSERT_FALSE(err.ok()) << c.context;
      // For kSync, for example, this is "syncing <target>: disk on fire": the step, the target,
      // then the cause.
      EXPECT_EQ(err.message(), c.context + " " + target + ": disk on fire");
      // The added context must not hide the cause; callers can still match the original error, not
      // just its text.
      EXPECT_TRUE(err.Is(injected)) << c.context;
      if (existed) {
        EXPECT_EQ(dir.Read("notes.md"), "old content") << c.context;
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"notes.md"}) << c.context;
      } else {
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{}) << c.context;
      }
    }
  }
}

TEST(WriteFileAtomicTest, FlushesTheFolderAfterTheRename) {
  testing::TempDir dir;
  dir.Mkdir("npcs");
  const std::string target = dir.Path("npcs/goblin.md");
  FaultFs fs;
  ASSERT_OK(writeFileAtomic(target, "data", 0644, fs));
  std::vector<FsCall> calls = fs.calls();
  // Guards the size() - 2 index below, which would wrap around on a shorter record.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].op, FsOp::kRename);
  EXPECT_EQ(calls.back().op, FsOp::kSyncDir);
  EXPECT_EQ(calls.back().path, dir.Path("npcs"));

  // A failed flush is reported, though the new content is already in place.
  const Error injected = Error::New("disk on fire");
  // The fault stays set until ClearFaults, and by then the target exists, so this write is also a
  // replacement.
  fs.FailOn(FsOp::kSyncDir, injected);
  Error err = writeFileAtomic(target, "newer", 0644, fs);
  EXPECT_EQ(err.message(), "syncing folder of " + target + ": disk on fire");
  EXPECT_TRUE(err.Is(injected));
  EXPECT_EQ(dir.Read("npcs/goblin.md"), "newer");
  // The rename has already used up the temporary file, so a failed folder flush leaves nothing to
  // remove.
  EXPECT_EQ(Names(dir.Path("npcs")), std::vector<std::string>{"goblin.md"});

  // A caller that flushes the folder itself gets the rename alone.
  fs.ClearFaults();
  auto file = AtomicFile::Create(target, fs);
  ASSERT_OK(file);
  ASSERT_OK((*file)->Append("newest"));
  ASSERT_OK((*file)->Commit(0644, AtomicFile::Existing::kReplace, AtomicFile::FolderFlush::kByCaller));
  // With kByCaller the rename is the last call on record: no kSyncDir follows it.
  EXPECT_EQ(fs.calls().back().op, FsOp::kRename);
  EXPECT_EQ(dir.Read("npcs/goblin.md"), "newest");
}

TEST(WriteFileAtomicTest, MissingFolderFailsAtCreation) {
  testing::TempDir dir;
  const std::string target = dir.Path("no/such/notes.md");
  Error err = writeFileAtomic(target, "x", 0644);
  ASSERT_FALSE(err.ok());
  // The error comes from the real file system, so only the prefix is fixed; the rest is the
  // platform's own text.
  EXPECT_TRUE(err.message().starts_with("creating temp file for " + target + ": ")) << err.message();
  EXPECT_TRUE(err.Is(ErrNotExist())) << err.message();
  // The write does not create missing parent folders, not even the first of them.
  EXPECT_FALSE(platform::Exists(FileSystem::Default(), dir.Path("no")));
}

TEST(WriteFileAtomicTest, RenameOntoFolderFailsAndRemovesTemp) {
  testing::TempDir dir;
  dir.Write("notes.md/keep", "inside");  // the target is a non-empty folder
  Error err = writeFileAtomic(dir.Path("notes.md"), "x", 0644);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.message().starts_with("replacing " + dir.Path("notes.md") + ": ")) << err.message();
  // Only the folder itself is listed, so the temporary file was removed after the rename failed.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"notes.md"});
  EXPECT_EQ(dir.Read("notes.md/keep"), "inside");
}

// Each refused name misses one part of the pattern: the leading dot ("goblin.md.tmp123"), the
// ".tmp" marker (".goblin.md"), the digits (".goblin.md.tmp"), digits up to the end (".tmp12x") or
// a target name before the marker (".tmp123").
TEST(WriteFileAtomicTest, TellsItsTemporariesFromOtherNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".goblin.md.tmp3027009697", true},
      {".pic-3.png.tmp1", true},
      {"goblin.md", false},
      {".goblin.md", false},
      {".goblin.md.tmp", false},
      {".goblin.md.tmp12x", false},
      {"goblin.md.tmp123", false},
      {".tmp123", false},
  };
  for (const auto& [name, temporary] : cases) EXPECT_EQ(isAtomicWriteTemporary(name), temporary) << name;
}

}  // namespace
}  // namespace vq::fsutil
