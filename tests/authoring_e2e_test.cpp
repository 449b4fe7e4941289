// The authoring commands as users run them: vq init, add-campaign, add-session, use and skill,
// on small projects in a temporary folder, checked by the whole tree they leave.
#include <gtest/gtest.h>

#include "base/text.h"
#include "sync_machines.h"

namespace vq::e2e {
namespace {

const std::string kClaude = "@AGENTS.md\n";
const std::string kVqignore =
    "# Files and folders that should not be synced to Tomekeep.\n# Uses .gitignore syntax.\n\n# "
    "macOS\n.DS_Store\n"
    ".Spotlight-V100\n.Trashes\n\n# Editors\n*.swp\n*.swo\n*~\n\n# Images and media (large "
    "files)\n*.psd\n*.ai\n"
    "*.sketch\n\n# Archives\n*.zip\n*.tar.gz\n*.rar\n";

// The Library tree `vq init` is expected to leave. A key ending in a slash stands for a folder and
// has empty content; other keys are files with their exact text. Items, for example, gives
// "Library/Items/" and "Library/Items/metadata.md" holding "---\nicon: item\ndefaultType:
// item\n---\n".
Tree Shelves() {
  Tree t = {{"Library/", ""}};
  const std::pair<const char*, const char*> shelves[] = {
      {"Abilities", "icon: ability\ndefaultType: ability"},
      {"Battle Maps", "icon: map\ndefaultType: battle-map"},
      {"Items", "icon: item\ndefaultType: item"},
      {"NPCs", "icon: users\ndefaultType: npc"},
      {"Portraits", "icon: image\ndefaultType: portrait"},
      {"Scenes", "icon: scene\ndefaultType: scene"},
      {"Spells", "icon: spell\ndefaultType: spell"}};
  for (const auto& [name, fields] : shelves) {
    t[std::string("Library/") + name + "/"] = "";
    t[std::string("Library/") + name + "/metadata.md"] = std::string("---\n") + fields + "\n---\n";
  }
  return t;
}

// The tree of one new session. The heading is passed apart from the folder because a title shows
// only in session.md: `--number 4 --title "The Keep"` gives the folder session-4 and the heading
// "Session 4: The Keep".
Tree Session(const std::string& dir, const std::string& heading) {
  return {{dir + "/", ""},
          {dir + "/metadata.md", "---\ntype: session\n---\n"},
          {dir + "/npcs/", ""},
          {dir + "/scenes/", ""},
          {dir + "/session.md", "---\ntype: session-summary\n---\n\n# " + heading + "\n"}};
}

// The tree add-campaign leaves, first session included. `name` serves both as path and as heading,
// so a nested name such as "Library/NPCs/c2" gives the right paths but the heading "#
// Library/NPCs/c2", which the caller has to replace with "# c2".
Tree Campaign(const std::string& name) {
  Tree t = {{name + "/", ""},
            {name + "/campaign-info.md", "# " + name + "\n\nA new campaign.\n"},
            {name + "/campaign-state.md", "# Campaign State\n\n## NPCs\n\n## Quests\n\n## Factions\n"},
            {name + "/metadata.md", "---\ntype: campaign\n---\n"},
            {name + "/party/", ""},
            {name + "/party-state.md",
             "# Party State\n\n## Level\n1\n\n## Gold\n0 gp\n\n## Notable Inventory\n\n## Conditions\n"}};
  t.merge(Session(name + "/session-1", "Session 1"));
  return t;
}

// Joins trees into one expected tree. Each part is copied first, because merge moves entries out
// of its source and the elements of an initializer_list are const. A path that is already present
// keeps its earlier content, so a later part cannot override an earlier one; changed files are set
// with operator[] instead.
Tree Merge(std::initializer_list<Tree> parts) {
  Tree all;
  for (Tree t : parts) all.merge(t);
  return all;
}

class AuthoringE2ETest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& rel = "") const {
    return rel.empty() ? runner_.work() : filepath::Join(runner_.work(), filepath::FromSlash(rel));
  }
  void Write(const std::string& rel, const std::string& content) {
    runner_.tmp().Write("work/" + rel, content);
  }
  std::string Read(const std::string& rel) { return runner_.tmp().Read("work/" + rel); }
  Tree Files() const { return ReadTree(runner_.work()); }

  // `input` is what the program gets on standard input, empty by default, so a prompt meets the
  // end of input at once. `in` is the folder to run in, relative to the work folder.
  ProgramRun Vq(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& in = "") {
    return runner_.RunIn(Dir(in), VqProgram(), args, input);
  }
  // Runs a command that must succeed without a word on standard error. The checks are EXPECT ones
  // because googletest's ASSERT macros return without a value and so cannot stand in a function
  // that returns the run.
  ProgramRun Ok(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& in = "") {
    ProgramRun r = Vq(args, input, in);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  // vq expected to fail with exactly `message`, then the command's usage, printing nothing else.
  void Fails(const std::vector<std::string>& args, const std::string& message, const std::string& in = "") {
    ProgramRun r = Vq(args, "", in);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The "\nUsage:\n" right after the message pins where the message ends; without it a longer
    // message with the same beginning would pass too. The usage text itself is left open.
    EXPECT_TRUE(r.err.starts_with("Error: " + message + "\nUsage:\n")) << r.err;
    EXPECT_EQ(r.out, "");
  }

  ProgramRunner runner_;
};

TEST_F(AuthoringE2ETest, InitLaysOutTheProject) {
  ProgramRun r = Ok({"init"});
  const std::string name = filepath::Base(Dir());
  EXPECT_EQ(r.out, "Setting up project in current directory (" + name +
                       ").\nCreated Library/ directories.\nCreated CLAUDE.md.\nCreated AGENTS.md.\n"
                       "Created .vqignore.\nRun `vq sync` to push files to Tomekeep.\n");
  Tree files = Files();
  // The guide's long text is not repeated here: its opening and section headings are checked
  // below, and then the text itself goes into the expected tree. Were AGENTS.md missing,
  // operator[] would give an empty string and the starts_with check would fail.
  const std::string agents = files["AGENTS.md"];
  EXPECT_TRUE(agents.starts_with("# Tomekeep (vq) Project\n")) << agents;
  for (const char* section : {"\n## Getting started\n", "\n## Project structure\n", "\n## Sessions\n",
                              "\n## Writing content\n", "\n## Writing for the table\n"}) {
    EXPECT_NE(agents.find(section), std::string::npos) << section;
  }
  EXPECT_EQ(files,
            Merge({Shelves(), {{"AGENTS.md", agents}, {"CLAUDE.md", kClaude}, {".vqignore", kVqignore}}}));
  // The tree compared above holds no .vq entry, so this folder needs a check of its own.
  EXPECT_TRUE(platform::IsDir(platform::FileSystem::Default(), Dir(".vq")));
  const std::string registry = runner_.tmp().Read("home/.vq/projects.json");
  // Compared as parsed JSON, so spacing does not matter, while a second project in the list would
  // fail.
  EXPECT_EQ(*ParseJson(registry), (Json::array({{{"name", name}, {"rootDir", Dir()}}}))) << registry;
}

// Run again over files of the user's own: each generated file is asked about in turn.
TEST_F(AuthoringE2ETest, InitAsksBeforeReplacingEachFile) {
  const struct {
    const char* name;
    std::string answers;
    const char* replies[3];  // what follows each prompt
    bool replaced[3];        // CLAUDE.md, AGENTS.md, .vqignore
  } cases[] = {
      {"yes, no, nothing", "y\nn\n\n", {"Updated", "Skipped", "Skipped"}, {true, false, false}},
      {"a word beginning with y counts, in any case",
       "Yes\nYEAH\n  y  \n",
       {"Updated", "Updated", "Updated"},
       {true, true, true}},
      {"end of input keeps the rest", "y\n", {"Updated", "Skipped", "Skipped"}, {true, false, false}},
      {"no input at all", "", {"Skipped", "Skipped", "Skipped"}, {false, false, false}},
  };
  // In the order the prompts come; index i in `replies` and `replaced` means the file at index i
  // here.
  const char* names[] = {"CLAUDE.md", "AGENTS.md", ".vqignore"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder. Removing the three files lets the next init write them afresh
    // without a prompt, which gives `generated`, the text a replaced file must return to.
    for (const char* n : names) (void)platform::FileSystem::Default().Remove(Dir(n));
    Ok({"init"});
    const Tree generated = Files();
    Write("Library/Spells/metadata.md", "---\nicon: flame\n---\n");
    for (const char* n : names) Write(n, "mine\n");
    ProgramRun r = Ok({"init"}, c.answers);
    std::string want = "Setting up project in current directory (" + filepath::Base(Dir()) +
                       ").\nCreated Library/ directories.\n";
    // The answers are not echoed, so each reply follows its prompt on the same line: "CLAUDE.md
    // already exists. Overwrite? [y/N] Updated CLAUDE.md."
    for (int i = 0; i < 3; ++i) {
      want += std::string(names[i]) + " already exists. Overwrite? [y/N] " + c.replies[i] + " " + names[i] +
              ".\n";
    }
    EXPECT_EQ(r.out, want + "Run `vq sync` to push files to Tomekeep.\n");
    Tree expected = generated;
    expected["Library/Spells/metadata.md"] = "---\nicon: flame\n---\n";  // never touched again
    for (int i = 0; i < 3; ++i) {
      if (!c.replaced[i]) expected[names[i]] = "mine\n";
    }
    EXPECT_EQ(Files(), expected);
  }
}

TEST_F(AuthoringE2ETest, CampaignsAndSessions) {
  Ok({"init"});
  const Tree scaffold = Files();
  EXPECT_EQ(Ok({"add-campaign", "c1"}).out, "Created campaign \"c1\".\n");
  EXPECT_EQ(Files(), Merge({scaffold, Campaign("c1")}));

  // From deep inside the project the root is found; numbers continue after the highest.
  EXPECT_EQ(Ok({"add-session", "c1", "--number", "4", "--title", "The Keep"}, "", "c1/session-1/npcs").out,
            "Created session at c1/session-4.\n"
            "Tip: run \"vq skill describe design-session\" for a guided walkthrough.\n");
  // The highest number is 4, so the next is 5; the unused 2 and 3 are not filled in.
  EXPECT_EQ(Ok({"add-session", "c1"}).out,
            "Created session at c1/session-5.\n"
            "Tip: run \"vq skill describe design-session\" for a guided walkthrough.\n");
  EXPECT_EQ(Files(), Merge({scaffold, Campaign("c1"), Session("c1/session-4", "Session 4: The Keep"),
                            Session("c1/session-5", "Session 5")}));
  // The refused commands below must leave this tree as it is, so a folder made before a check
  // failed would show.
  const Tree before = Files();

  Fails({"add-campaign", "c1"}, "directory \"c1\" already exists");
  Fails({"add-session", "c1", "--number", "4"},
        "session directory \"session-4\" already exists in campaign \"c1\"");
  Fails({"add-session"},
        "campaign name is required (pass as the first argument)");  // standard input is a pipe
  Fails({"add-session", "Library"},
        "\"Library\" is not a campaign — its metadata.md does not declare `type: campaign`\n"
        "       add `type: campaign` to it, or run `vq add-campaign Library` to create one");
  Fails({"add-session", "c1", "--number", "-1"}, "session number must be 1 or more (got -1)");
  EXPECT_EQ(Files(), before);

  // add-campaign works where it is run, even inside the Library.
  Ok({"add-campaign", "c2"}, "", "Library/NPCs");
  Tree inLibrary = Campaign("Library/NPCs/c2");
  for (auto& [path, content] : inLibrary) {
    if (path == "Library/NPCs/c2/campaign-info.md") content = "# c2\n\nA new campaign.\n";
  }
  EXPECT_EQ(Files(), Merge({before, inLibrary}));
}

TEST_F(AuthoringE2ETest, UseCopiesIntoTheCategoryFolders) {
  Write("Library/NPCs/grognard.md", "# Grognard\n");
  Write("Library/Battle Maps/keep.png", "png");
  Write("c1/session-3/session.md", "# Session 3\n");
  const Tree before = Files();

  // The note lands in npcs/, which is created because this session has none, while the map goes
  // straight into the session folder.
  EXPECT_EQ(Ok({"use", "Library/NPCs/grognard.md", "Library/Battle Maps/keep.png", "c1/session-3"}).out,
            "Copied Library/NPCs/grognard.md -> c1/session-3/npcs/grognard.md\n"
            "Copied Library/Battle Maps/keep.png -> c1/session-3/keep.png\n");
  Tree want = before;
  want.merge(Tree{{"c1/session-3/npcs/", ""},
                  {"c1/session-3/npcs/grognard.md", "# Grognard\n"},
                  {"c1/session-3/keep.png", "png"}});
  EXPECT_EQ(Files(), want);

  // The source now differs from the copy, so an overwrite despite the refusal would show in the
  // tree, and the forced copy further down can be told from the first one.
  Write("Library/NPCs/grognard.md", "# Grognard the Bold\n");
  want["Library/NPCs/grognard.md"] = "# Grognard the Bold\n";
  Fails({"use", "Library/NPCs/grognard.md", "c1/session-3"},
        "destination " + Quote(Dir("c1/session-3/npcs/grognard.md")) +
            " already exists (use --force to overwrite)");
  EXPECT_EQ(Files(), want);
  // From the session's campaign, both paths resolve against the root when not found here.
  EXPECT_EQ(Ok({"use", "--force", "Library/NPCs/grognard.md", "session-3"}, "", "c1").out,
            "Copied Library/NPCs/grognard.md -> c1/session-3/npcs/grognard.md\n");
  want["c1/session-3/npcs/grognard.md"] = "# Grognard the Bold\n";
  EXPECT_EQ(Ok({"use", "Library/NPCs/grognard.md", "c1/session-3", "--rename", "young.md"}).out,
            "Copied Library/NPCs/grognard.md -> c1/session-3/npcs/young.md\n");
  want["c1/session-3/npcs/young.md"] = "# Grognard the Bold\n";
  EXPECT_EQ(Files(), want);

  Fails(
      {"use", "Library/NPCs/grognard.md", "Library/Battle Maps/keep.png", "c1/session-3", "--rename", "x.md"},
      "--rename can only be used with a single source");
  // The two places tried are the current folder and the root. The command runs at the root here,
  // so the same path is named twice.
  Fails({"use", "Library/NPCs/gone.md", "c1/session-3"}, "source \"Library/NPCs/gone.md\" not found (tried " +
                                                             Dir("Library/NPCs/gone.md") + ", " +
                                                             Dir("Library/NPCs/gone.md") + ")");
  Fails({"use", "Library/NPCs/grognard.md", "c1/session-9"},
        "destination session \"c1/session-9\" not found (tried " + Dir("c1/session-9") + ", " +
            Dir("c1/session-9") + ")");
  EXPECT_EQ(Files(), want);
}

TEST_F(AuthoringE2ETest, Skills) {
  const std::string list = Ok({"skill", "list"}).out;
  EXPECT_TRUE(list.starts_with("  design-session  ")) << list;
  EXPECT_NE(list.find("\n  import          "), std::string::npos) << list;
  EXPECT_NE(list.find("\n  shorten         "), std::string::npos) << list;
  // One line for each skill: with the three names above, this rules out a fourth.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);

  const std::string shorten = Ok({"skill", "describe", "shorten"}).out;
  EXPECT_TRUE(shorten.starts_with("Skill: shorten\nDescription: ")) << shorten;
  EXPECT_NE(shorten.find("\nArguments: [path]\n" + std::string(60, '-') + "\n"), std::string::npos)
      << shorten;
  EXPECT_EQ(shorten.find("\n---\n"), std::string::npos) << "the header block is not printed";
  Fails({"skill", "describe", "nope"}, "skill \"nope\" not found");
}

}  // namespace
}  // namespace vq::e2e
