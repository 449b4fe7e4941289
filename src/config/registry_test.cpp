/*
 * Checks the project registry through its public calls and through the exact bytes left in
 * projects.json. Each test gets its state either by registering projects or by planting file
 * content directly, which is how damaged, compact and null registries are made. Roots go through
 * Root so that they are already absolute on each platform and compare equal to what
 * RegisterProject stores. The later tests cover when a call must not write, and what a reader sees
 * while another thread writes.
 */
#include "config/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "testsupport/home_fixture.h"

namespace vq::config {
namespace {

using RegistryTest = HomeFixture;

// The absolute path written "/p/a" in a case: itself on POSIX, on drive C: on Windows.
std::string Root(std::string_view slashed) {
  // On Windows "/p/a" becomes "\p\a", which has no drive and is therefore not absolute. The prefix
  // makes it "C:\p\a", so RegisterProject has nothing left to resolve.
  std::string path = filepath::FromSlash(slashed);
  return filepath::IsAbs(path) ? path : "C:" + path;
}

// Root(slashed) as it stands inside a JSON string.
std::string InJson(std::string_view slashed) {
  std::string out;
  for (char c : Root(slashed)) {
    // JSON needs each backslash doubled: C:\p\a is written as C:\\p\\a. POSIX paths in these tests
    // pass unchanged.
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

TEST_F(RegistryTest, MissingRegistryIsEmpty) {
  auto entries = LoadProjects();
  ASSERT_OK(entries);
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(projectsFilePath(), filepath::Join({home_, ".vq", "projects.json"}));
}

TEST_F(RegistryTest, RegisterAppendsInOrderAndRenamesInPlace) {
  ASSERT_OK(RegisterProject("alpha", Root("/p/a")));
  ASSERT_OK(RegisterProject("beta", Root("/p/b")));
  ASSERT_OK(RegisterProject("gamma", Root("/p/c")));
  // The root equals that of the second entry, so only its name changes and it stays between alpha
  // and gamma.
  ASSERT_OK(RegisterProject("beta-renamed", Root("/p/b")));

  auto entries = LoadProjects();
  ASSERT_OK(entries);
  const std::vector<ProjectEntry> want = {
      {"alpha", Root("/p/a")}, {"beta-renamed", Root("/p/b")}, {"gamma", Root("/p/c")}};
  EXPECT_EQ(*entries, want);
  EXPECT_EQ(tmp_.Read("home/.vq/projects.json"),
            "[\n  {\n    \"name\": \"alpha\",\n    \"rootDir\": \"" + InJson("/p/a") +
                "\"\n  },\n  {\n    \"name\": \"beta-renamed\",\n    \"rootDir\": \"" + InJson("/p/b") +
                "\"\n  },\n  {\n    \"name\": \"gamma\",\n    \"rootDir\": \"" + InJson("/p/c") +
                "\"\n  }\n]");
  auto info = platform::FileSystem::Default().Stat(projectsFilePath());
  ASSERT_OK(info);
  EXPECT_EQ(info->mode & 0777, platform::StoredPermissions(0600, platform::FileType::kRegular));
}

TEST_F(RegistryTest, RelativeRootsAreMadeAbsolute) {
  ASSERT_OK(RegisterProject("rel", "camp"));
  // Both spellings resolve to the folder camp in the working directory, so the second call renames
  // the first entry instead of adding another.
  ASSERT_OK(RegisterProject("rel2", "./camp/"));
  auto entries = LoadProjects();
  ASSERT_OK(entries);
  const std::vector<ProjectEntry> want = {{"rel2", filepath::Join(work_, "camp")}};
  EXPECT_EQ(*entries, want);

  // The argument is resolved in the same way as at registration, so the relative name still
  // matches the stored absolute root.
  ASSERT_OK(UnregisterProject("camp"));
  EXPECT_TRUE(LoadProjects()->empty());
}

TEST_F(RegistryTest, UnregisterDropsMatchesAndKeepsOrder) {
  const std::string x = InJson("/x");
  // The root x occurs twice, to show that every match is dropped and not just the first. The roots
  // "/y" and "/z" can stay unconverted, because they only have to differ from it.
  tmp_.Write("home/.vq/projects.json", R"([{"name":"a","rootDir":")" + x +
                                           R"("},{"name":"b","rootDir":"/y"},{"name":"a2","rootDir":")" + x +
                                           R"("},{"name":"c","rootDir":"/z"}])");
  ASSERT_OK(UnregisterProject(Root("/x")));
  const std::vector<ProjectEntry> want = {{"b", "/y"}, {"c", "/z"}};
  EXPECT_EQ(*LoadProjects(), want);
  // Unregistering something never registered leaves the list as it was.
  ASSERT_OK(UnregisterProject(Root("/nowhere")));
  EXPECT_EQ(*LoadProjects(), want);
}

TEST_F(RegistryTest, MalformedRegistryIsReportedExceptByRegister) {
  // In order: text that is not JSON, an object instead of an array, a name of the wrong type, and
  // an element that is not a record.
  const char* const broken[] = {"{oops", R"({"name":"a"})", R"([{"name":3,"rootDir":"/x"}])", "[1]"};
  for (const char* content : broken) {
    tmp_.Write("home/.vq/projects.json", content);
    EXPECT_FALSE(LoadProjects().ok()) << content;
    EXPECT_FALSE(UnregisterProject("/x").ok()) << content;
    EXPECT_EQ(tmp_.Read("home/.vq/projects.json"), content) << "unregister must not write";

    ASSERT_OK(RegisterProject("fresh", Root("/fresh")));
    const std::vector<ProjectEntry> want = {{"fresh", Root("/fresh")}};
    EXPECT_EQ(*LoadProjects(), want) << content;
    // From the second round on a kept copy already exists, so this also shows that the move
    // replaces the older one.
    EXPECT_EQ(tmp_.Read("home/.vq/projects.json.corrupt"), content) << "the old bytes are kept";
  }
}

TEST_F(RegistryTest, RegisterWritesNothingWhenTheUnreadableRegistryCannotBeKept) {
  // A folder where the file should be: it can be neither read nor moved onto the folder that
  // holds the kept copy.
  tmp_.Mkdir("home/.vq/projects.json");
  // The entry inside matters: a rename may succeed onto an empty folder, but not onto one that
  // holds something.
  tmp_.Mkdir("home/.vq/projects.json.corrupt/keep");
  EXPECT_FALSE(RegisterProject("fresh", Root("/fresh")).ok());
  EXPECT_TRUE(platform::FileSystem::Default().Stat(tmp_.Path("home/.vq/projects.json"))->is_dir());
}

TEST_F(RegistryTest, MarkupCharactersAreEscapedAsTheOriginalWriterDid) {
  ASSERT_OK(RegisterProject("<R&D>", Root("/p/R&D")));
  EXPECT_EQ(tmp_.Read("home/.vq/projects.json"),
            "[\n  {\n    \"name\": \"\\u003cR\\u0026D\\u003e\",\n    \"rootDir\": \"" + InJson("/p/R") +
                "\\u0026D\"\n  }\n]");
  const std::vector<ProjectEntry> want = {{"<R&D>", Root("/p/R&D")}};
  EXPECT_EQ(*LoadProjects(), want);
}

TEST_F(RegistryTest, RegisteringAKnownProjectAgainWritesNothing) {
  // Compact, as no writer of ours lays it out: any rewrite would show.
  const std::string compact = "[{\"name\":\"alpha\",\"rootDir\":\"" + InJson("/p/a") + "\"}]";
  tmp_.Write("home/.vq/projects.json", compact);
  ASSERT_OK(RegisterProject("alpha", Root("/p/a")));
  // Root and name both match, so RegisterProject returns before it saves. The rename below sets
  // its changed flag and brings the indented layout.
  EXPECT_EQ(tmp_.Read("home/.vq/projects.json"), compact);
  ASSERT_OK(RegisterProject("alpha-renamed", Root("/p/a")));
  EXPECT_NE(tmp_.Read("home/.vq/projects.json"), compact);
}

TEST_F(RegistryTest, ReadersNeverSeeAPartlyWrittenRegistry) {
  // Every pass of every project registers it, from several programs at once (vq, the tray); a
  // reader that caught a half-written file took the registry for damaged and replaced it.
  for (int i = 0; i < 40; ++i) ASSERT_OK(RegisterProject("p" + std::to_string(i), Root("/p/" + std::to_string(i))));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    // The name differs on each turn, so no call takes the shortcut for a known project and each
    // one replaces the file.
    for (int i = 0; !stop; ++i) (void)RegisterProject("name-" + std::to_string(i), Root("/p/0"));
  });
  for (int i = 0; i < 300; ++i) {
    Result<std::vector<ProjectEntry>> read = LoadProjects();
    ASSERT_TRUE(read.ok()) << read.error().message();
    // The writer only renames the entry for /p/0, so a complete file holds 40 entries at any
    // moment.
    ASSERT_EQ(read->size(), 40u);
  }
  // Must come before the join, since the writer's loop ends only on this flag.
  stop = true;
  writer.join();
}

TEST_F(RegistryTest, NullRegistryIsEmpty) {
  // A top-level null is valid JSON and decodes as an empty list, unlike the object refused in the
  // malformed cases.
  tmp_.Write("home/.vq/projects.json", "null");
  auto entries = LoadProjects();
  ASSERT_OK(entries);
  EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace vq::config
