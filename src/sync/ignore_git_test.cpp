// The ignore rules against git itself: each set of rules is written as a repository's
// .gitignore over one tree of files and folders, and `git check-ignore --no-index` says which
// paths it ignores; our answer must be the same for every pair.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sync/ignore.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

// Names chosen to meet the special cases of the rules: pattern characters, UTF-8 letters, names
// differing only in case, a trailing space and deep nesting. Folders() derives the folders from
// these, so a new file brings its folders into the comparison too.
const char* const kFiles[] = {
    "a.md", "A.MD", "keep.md", "b", "x.md", "1.md", "-.md", "]x.md", "#note.md", "!bang.md",
    "\xC3\x91pc.md", "a/b/c/d.md", "a/b/c.md", "a/b/x.md", "a/x.png", "a/b.md", "Library/NPCs/bob.md",
    "Library/Spells/fire.md", "Library/npcs/ann.md", "drafts/keep.md", "drafts/other.md", "drafts/sub/deep.md",
    "x y/z.md", "x y/x ", "deep/er/est/f.md", "deep/est/g.md", "abq/y/c/h.md", "node_modules/m.md",
    "Scenes/Act 1/Scene [1].md", "Scenes/*star*.md", "p/q/r/s/t.png"};

// Lines to try alone, and sets of lines that work together.
const char* const kRules[] = {
    "*.md", "*.MD", "a", "a/", "/a", "a/b", "a/b/", "b", "b/", "**/b", "**/b/", "a/**", "a/**/c", "a/**/c.md",
    "**", "*", "/*", "*/", "/*/", "a/*", "a/*/", "?.md", "a/?", "[ab]", "[a-c].md", "[!a]*.md", "[^a]*",
    "[[:upper:]]*", "[[:digit:]]*", "*[[:space:]]*", "x\\ y", "x y", "x y   ", "x\\ ", "\\#note.md",
    "#note.md", "\\!bang.md", "Library/NPCs/", "library/", "NPCs", "**/NPCs/**", "deep/**/est", "deep/**/",
    "de*/er", "de**/est", "ab**/c", "*.m?", "*.[mp][dn]*", "a/b/c/", "**/*.png", "*.png/", "node_modules",
    "drafts/*", "[]x].md", "[x-].md", "[\\]]*", "a\\", "[unclosed", "[[:bogus:]]", "\\a", "a/b\\/c",
    "Scenes/*/Scene \\[1\\].md", "Scenes/\\*star\\*.md", "Scenes/**", "**/*star*", "p/**/t.png", "p/**/**/t.png",
    "**/q/**", "*/q/", "\xC3\x91*", "[\xC3\x91]pc.md", "?pc.md", "??pc.md", "*.md\n!keep.md",
    "drafts/\n!drafts/keep.md", "drafts/*\n!drafts/keep.md", "drafts/**\n!drafts/keep.md",
    "/*\n!/Library\n/Library/*\n!/Library/NPCs", "*\n!*/\n!*.md", "a/**\n!a/b/**", "*.md\r\n!x.md\r\n",
    "\xEF\xBB\xBF*.png", "*.md\n!*.md\n*.md", "!*.md\n*.md", "Library/\n!Library/NPCs/", "**/c\n!a/b/c/",
    "drafts\n!drafts/", "*.md\n\n# comment\n!a/**"};

// Every folder of the tree, once, without a trailing slash.
std::vector<std::string> Folders() {
  std::set<std::string> folders;
  // Taken by copy because the inner loop cuts it down: "a/b/c.md" yields "a/b", then "a". The set
  // merges folders that several files share.
  for (std::string f : kFiles) {
    for (size_t slash = f.rfind('/'); slash != std::string::npos; slash = f.rfind('/')) {
      f.resize(slash);
      folders.insert(f);
    }
  }
  return {folders.begin(), folders.end()};
}

// One temporary repository serves all rule sets: the tree is written once, and only the rules file
// changes between runs.
class IgnoreGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = repo_.Mkdir("home");
    repo_.Mkdir("repo");
    auto init = Git({"init", "-q"});
    // A git that cannot be started skips the test, while one that starts but fails to create the
    // repository fails it.
    if (!init.ok()) GTEST_SKIP() << "git is not available: " << init.error().message();
    ASSERT_EQ(init->exit_code, 0) << init->err;
    // The content is irrelevant, but the files must exist: git looks on disk to tell a folder from
    // a file, which folder-only rules depend on.
    for (const char* f : kFiles) repo_.Write(std::string("repo/") + f, "x");
  }

  Result<platform::ProcessResult> Git(std::vector<std::string> args, std::string_view input = {}) {
    // Points git at an empty home and turns off the system configuration, so that a machine's own
    // global excludes cannot change the answers. Of the surrounding environment only PATH is
    // passed on.
    std::vector<std::string> env = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_, "GIT_CONFIG_NOSYSTEM=1"};
    for (const std::string& e : platform::Environ()) {
      if (e.starts_with("PATH=")) env.push_back(e);
    }
    args.insert(args.begin(), "git");
    return platform::RunProcess({.argv = args, .env = env, .dir = repo_.Path("repo")}, input);
  }

  testing::TempDir repo_;
  std::string home_;
};

TEST_F(IgnoreGitTest, AgreesWithGitCheckIgnore) {
  std::vector<std::string> folders = Folders();
  std::string query;
  // Paths end in NUL because of -z, which also makes git print names unquoted, so spaces and
  // non-ASCII bytes come back unchanged.
  for (const char* f : kFiles) query.append(f).push_back('\0');
  for (const std::string& d : folders) query.append(d).push_back('\0');

  for (const char* rules : kRules) {
    repo_.Write("repo/.gitignore", rules);
    auto run = Git({"check-ignore", "--no-index", "-z", "--stdin"}, query);
    ASSERT_OK(run);
    // check-ignore exits with 0 when some path is ignored and 1 when none is; both are answers,
    // and higher codes are errors.
    ASSERT_LE(run->exit_code, 1) << run->err;
    std::set<std::string> by_git;
    // Cuts the output after each NUL: "a\0b\0" gives "a" and "b". Empty output leaves the set
    // empty, meaning nothing is ignored.
    for (size_t start = 0, end; (end = run->out.find('\0', start)) != std::string::npos; start = end + 1) {
      by_git.insert(run->out.substr(start, end - start));
    }
    const IgnoreRules ours = IgnoreRules::Compile(rules);
    // git echoes a path as it was sent, so its answer is looked up by `path`; our rules recognise
    // a folder only by the trailing slash in `asked`. The folder "a/b" is thus sent to git as
    // "a/b" and to Ignored as "a/b/".
    auto check = [&](const std::string& path, const std::string& asked) {
      EXPECT_EQ(ours.Ignored(asked), by_git.count(path) == 1) << "rules " << ::testing::PrintToString(rules)
                                                              << ", path " << ::testing::PrintToString(asked);
    };
    for (const char* f : kFiles) check(f, f);
    for (const std::string& d : folders) check(d, d + "/");
  }
}

}  // namespace
}  // namespace vq::sync
