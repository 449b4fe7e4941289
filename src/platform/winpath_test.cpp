#include "platform/winpath.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vq::winpath {
namespace {

struct Pair {
  std::string in;
  std::string want;
};

TEST(WinpathTest, CleanKeepsVolumesAndNeverInventsOne) {
  const Pair cases[] = {
      {"", "."},
      {"c:", "c:."},
      {R"(c:\)", R"(c:\)"},
      {R"(c:\abc\def\..\..)", R"(c:\)"},
      {R"(c:\..\abc)", R"(c:\abc)"},
      {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
      {R"(c:\b:\..\..\..\d)", R"(c:\d)"},
      {"a/b/../c/./d", R"(a\c\d)"},
      {"/", R"(\)"},
      {R"(\\host\share\foo\..\..\..\bar)", R"(\\host\share\bar)"},
      {"//host/share/foo/../baz", R"(\\host\share\baz)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {R"(\\i\..\c$)", R"(\\i\..\c$)"},  // ".." is the share name here
      {R"(\\.\C:\a\..\..\..\bar)", R"(\\.\C:\bar)"},
      {R"(\\?\C:\a)", R"(\\?\C:\a)"},
      {"///abc", R"(\\\abc)"},
      {"//abc//", R"(\\abc\\)"},
      // Cleaning must not move an element with a colon to the front, where it is a drive.
      {"a/../c:", R"(.\c:)"},
      {"a/../c:/a", R"(.\c:\a)"},
      {"a/../../c:", R"(..\c:)"},
      {"foo:bar", "foo:bar"},
      // Nor make a root local device path.
      {R"(/a/../??/a)", R"(\.\??\a)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(WinpathTest, JoinKeepsDriveRelativePaths) {
  struct Case {
    std::vector<std::string_view> elems;
    std::string want;
  } cases[] = {
      {{"directory", "file"}, R"(directory\file)"},
      {{R"(C:\Windows\)", "System32"}, R"(C:\Windows\System32)"},
      {{R"(C:\Windows\)", ""}, R"(C:\Windows)"},
      {{"C:", "a"}, "C:a"},
      {{"C:", "", "b"}, "C:b"},
      {{"C:", ""}, "C:."},
      {{"C:", R"(\a)"}, R"(C:\a)"},
      {{R"(\\host\share)", "foo"}, R"(\\host\share\foo)"},
      {{"//host/share", "foo/bar"}, R"(\\host\share\foo\bar)"},
      {{R"(\)", R"(\\a\b)", "c"}, R"(\a\b\c)"},  // no UNC path out of plain parts
      {{R"(a:\b\c)", R"(x\..\y:\..\..\z)"}, R"(a:\b\z)"},
      {{R"(\)", R"(??\a)"}, R"(\.\??\a)"},
      {{"", ""}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    switch (c.elems.size()) {
      case 2:
        got = Join({c.elems[0], c.elems[1]});
        break;
      case 3:
        got = Join({c.elems[0], c.elems[1], c.elems[2]});
        break;
      default:
        FAIL() << "unexpected arity";
    }
    EXPECT_EQ(got, c.want) << c.elems[0] << " + " << c.elems[1];
  }
}

TEST(WinpathTest, IsAbsNeedsVolumeAndRoot) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {R"(C:\)", true},
      {"c:/a/b", true},
      {R"(\\host\share)", true},
      {R"(\\?\a\b\c)", true},
      {R"(\??\a\b\c)", true},
      {R"(c\)", false},
      {"c:", false},
      {R"(c:a\b)", false},
      {R"(\)", false},
      {R"(\Windows)", false},
      {"", false},
      {"c::", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbs(c.path), c.want) << c.path;
}

TEST(WinpathTest, DirAndBaseRespectVolumes) {
  const Pair dirs[] = {
      {R"(c:\)", R"(c:\)"},
      {"c:.", "c:."},
      {R"(c:\a\b)", R"(c:\a)"},
      {R"(c:a\b\c)", R"(c:a\b)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {R"(\\host\share\a)", R"(\\host\share\)"},
      {R"(\\host\share\a\b)", R"(\\host\share\a)"},
      {"x", "."},
  };
  for (const auto& c : dirs) EXPECT_EQ(Dir(c.in), c.want) << c.in;
  const Pair bases[] = {
      {"", "."},         {R"(c:\)", R"(\)"},           {"c:.", "."},
      {R"(c:a\b)", "b"}, {R"(\\host\share\)", R"(\)"}, {R"(\\host\share\a)", "a"},
      {"a/b/", "b"},
  };
  for (const auto& c : bases) EXPECT_EQ(Base(c.in), c.want) << c.in;
}

TEST(WinpathTest, IsLocalRefusesVolumesRootsDevicesAndClimbing) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {"a", true},
      {R"(a\b.md)", true},
      {"a/../b", true},
      {".", true},
      {"a..b", true},
      {"", false},
      {"..", false},
      {R"(a\..\..\b)", false},
      {"../a", false},
      {R"(\a)", false},
      {"/a", false},
      {"C:", false},
      {"C:a", false},
      {R"(C:\a)", false},
      {R"(\\host\share)", false},
      {"a/b:stream", false},
      {"NUL", false},
      {R"(a\con)", false},
      {R"(notes\aux.md)", false},
      {"COM1 .txt", false},
      {"CONIN$", false},
      {"COM0", true},
      {"console", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocal(c.path), c.want) << c.path;
}

TEST(WinpathTest, RelMatchesVolumesAndIgnoresCase) {
  struct Case {
    std::string base, target;
    std::optional<std::string> want;  // nothing: no relative path exists
  } cases[] = {
      {"a/b", R"(a\b)", "."},
      {"a/b/c", "a/c/d", R"(..\..\c\d)"},
      {"a/b", "a/b/../c", R"(..\c)"},
      {R"(C:a\b\c)", "C:a/b/d", R"(..\d)"},
      {R"(C:\Projects)", R"(c:\projects\src)", "src"},
      {R"(C:\Projects)", R"(c:\projects)", "."},
      {R"(C:\Projects\a\..)", R"(c:\projects)", "."},
      {R"(C:\NPCs)", R"(c:\npcs\Tanner.md)", "Tanner.md"},
      {R"(\\host\share)", R"(\\host\share\file.txt)", "file.txt"},
      {"//host/share/a", R"(\\host\share\b)", R"(..\b)"},
      {R"(C:\)", R"(D:\)", std::nullopt},
      {"C:", "D:", std::nullopt},
      {R"(C:\a)", "C:a", std::nullopt},  // rooted and drive-relative
      {R"(\a)", "a", std::nullopt},
      {"..", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rel(c.base, c.target), c.want) << c.base << " -> " << c.target;
  }
}

}  // namespace
}  // namespace vq::winpath
