/*
 * Keeps the long help of commands as constant text in one table and finds a text by the full path
 * of its command. LongHelp walks the table and hands back a copy, or an empty string when the path
 * has no entry. The table is constant and the lookup keeps no state between calls. Nothing here
 * ties an entry to a real command: the path is the only link, so renaming a command means changing
 * its key here too.
 */
#include "cli/help_texts.h"

#include <utility>

namespace vq::cli {

namespace {

// The key is the whole path with single spaces, from the program name down, as in "vq trash
// restore". Texts are raw strings: line breaks, indentation and backslashes come out as typed,
// which is why continued lines start at column zero and `.\vq.exe` has one backslash. The text
// begins right after the opening parenthesis and stops right before the closing one, so it has no
// newline at either end. A parenthesis followed by a double quote inside a text would end it
// early. Flags and defaults, such as the 14 days under "vq trash", are plain words and must be
// edited by hand when the behaviour changes.
const std::pair<std::string_view, std::string_view> kTexts[] = {
    {"vq add-session", R"(Add a new session to a campaign.

The session folder is named session-N, where N is the next free number in the
campaign, unless --number is set. It gets a session.md file and the folders
npcs/ and scenes/.

The session's notes start empty: fill them in the web editor (vqweb) or let an
agent do it with the "design-session" skill.

When [campaign] is omitted and standard input is a terminal, you are asked
which campaign to use.

Examples:
  vq add-session mycampaign
  vq add-session mycampaign --number 4 --title "The Sunken Keep")"},
    {"vq app", R"(Launch the Tomekeep menu bar (tray) app.

It shows an icon in the notification area and syncs all registered projects in
the background. Projects register themselves when you run `vq sync` in them, or
explicitly with `vq app add`.)"},
    {"vq app install", R"(Install Tomekeep for the current user (Windows).

Copies vq.exe and Tomekeep.exe into %LOCALAPPDATA%\Programs\Tomekeep, adds that
folder to your PATH and registers the tray app to start at login. No
administrator rights are needed.

Run it from the folder you unzipped the release into:
  .\vq.exe app install)"},
    {"vq app add", R"(Register a project for background sync.

Adds a project directory to the list of projects that `vq app` keeps in sync.
Without [path], the current directory is added.)"},
    {"vq cards search", R"(Search cards in the current project by structured fields.

Spells are searched by default.

Examples:
  # Wizard spells of level 3
  vq cards search --class wizard --level 3

  # Cantrips and 1st-level spells, as JSON
  vq cards search --level cantrip,1 --json

  # Every evocation spell, piped to a JSON tool
  vq cards search --school evocation --json | jq '.[].name')"},
    {"vq clone", R"(Clone a project from Tomekeep.

Downloads every file of an existing project into a new local directory. Without
[directory], the directory is named after the project.

An @owner/project reference clones a project someone has shared with you. The
copy holds only the folders you were granted, so it is a slice of the owner's
project. `vq shared` lists what you have access to.

Examples:
  vq clone my-campaign
  vq clone @guildmaster/the-keep keep)"},
    {"vq delete", R"(Delete a project from Tomekeep.

Deletes the project and all its synced files from the service. Without
[project-name], the project in the current directory is deleted.)"},
    {"vq diff", R"(Compare file versions with a colour-coded diff.

  vq diff <path>                 local file against the current server version
  vq diff <path> <N>             local file against version N
  vq diff <path> <N> <M>         version N against version M

Heading context lines show the markdown section each change is in. Use
`vq history <path>` to list the version numbers.)"},
    {"vq history", R"(Show version history for a file, a directory or the whole project.

  vq history                     summary of every file with history
  vq history <file>              the version timeline of one file
  vq history <directory>         summaries of the files under a directory)"},
    {"vq image", R"(Wire image files into your markdown content.

The image commands are mechanical primitives, meant to be composed by an agent
(for example Claude Code in a session) or run by hand. vq never creates or
alters image content; it only manages the markdown that points at images.)"},
    {"vq join-card", R"(Join previously split cards back into one.

Joins split card files (for example spell-1.md, spell-2.md) back into a single
file. Pass any one part; the others are found automatically.)"},
    {"vq mv", R"(Move or rename a file and rewrite all references to it.

Every reference across the project is updated: relative links and images
(keeping #anchors such as image focal points), Obsidian wikilinks, and
extensionless basename links. The file's <basename>.metadata.md sidecar moves
with it, and the service's file history keeps the move on the next sync.

Examples:
  # Rename a file
  vq mv Library/NPCs/grognard.md Library/NPCs/grognard-the-bold.md

  # Rename in place, without the extension
  vq mv Library/NPCs/grognard.md grognard-the-bold

  # Move into a folder
  vq mv Library/NPCs/grognard.md mycampaign/session-3/npcs/)"},
    {"vq restore", R"(Restore a file to a previous version.

The version is a number from `vq history` or a relative time spec such as 3h,
1d, yesterday or 1w. The old content is written to the local file.

History is never destroyed: after the next sync the restore becomes a new
version, and the content from before the restore stays in history.

Examples:
  vq restore Library/NPCs/grognard.md --to 3
  vq restore Library/NPCs/grognard.md --to yesterday)"},
    {"vq schema", R"(Inspect the validation schemas for campaign markdown.

"describe" gives human- or machine-readable authoring rules, "dump" the raw
YAML. Schemas are downloaded from the service and cached, so any schema
command must run online once.)"},
    {"vq schema describe", R"(Print authoring rules for a content type.

Shows how markdown must be structured for the type: where files live, whether
an H1 is required, the first italic line if any, and the required and optional
headings. Without [type] you pick one interactively; "all" prints every type;
--json serves agents and scripts.

Examples:
  vq schema describe
  vq schema describe npc
  vq schema describe all
  vq schema describe spell --json)"},
    {"vq schema example", R"(Print example markdown for a content type.

Prints a complete, valid example file, as a starting point or a reference for
AI agents. Without [type] you pick one interactively; "all" prints every
example.

Examples:
  vq schema example
  vq schema example npc > Library/NPCs/new-npc.md
  vq schema example all)"},
    {"vq show", R"(Show the full content of a version of a file.

The content is printed as raw markdown, suitable for piping. Use
`vq history <path>` to list the version numbers.

Example:
  vq show Library/NPCs/grognard.md -v 3 > old-grognard.md)"},
    {"vq split-card", R"(Split a content card into multiple cards.

Splits a card whose description is too long into several cards that keep the
same metadata, with titles suffixed [1/N], [2/N] and so on.)"},
    {"vq trash", R"(Manage locally-deleted files held in .vq-trash.

When sync takes a local file away, it moves it into .vq-trash/<batch>/ instead
of deleting it, for one of two reasons:

  server_delete      the file is gone from the server
  left_sync_scope    the file is still on the server under a name this copy
                     does not sync, because somebody moved it into an ignored
                     folder

Edits on both sides no longer land here: the server merges documents and
pictures and keeps the losing copy in the file's history. Older batches marked
"conflict" hold pictures from before that; restoring one refuses each file
whose path is now taken by the winning copy.

Batches are pruned after the retention period (14 days by default). Use the
subcommands to list, restore or empty the trash.)"},
    {"vq trash restore", R"(Restore files from a trash batch back to their original locations.

With only a batch id (or "latest"), every file of the batch is restored. With
relative paths after it, only those files are, and the rest stay in the batch.

Examples:
  vq trash restore latest
  vq trash restore 20240611-153000 Library/NPCs/grognard.md)"},
    {"vq use", R"(Copy existing content from the Library or another session into a session.

Each file is routed into the subfolder of its category: for example
Library/NPCs/grognard.md copied into mycampaign/session-3 lands in
mycampaign/session-3/npcs/grognard.md. A source whose path has no known
category goes into the session root. An existing destination is not
overwritten unless --force is set.

Examples:
  vq use Library/NPCs/grognard.md mycampaign/session-3
  vq use Library/NPCs/grognard.md Library/Scenes/ambush.md mycampaign/session-3
  vq use Library/NPCs/grognard.md mycampaign/session-3 --rename grognard-young)"},
    {"vq validate", R"(Validate campaign markdown files.

Checks every file against the conventions of its content type, checks that
links resolve, and checks that every file and folder name survives a sync to
Windows (colons, trailing dots, reserved device names such as NUL, names that
differ only in case). --fix turns wikilinks that resolve into relative markdown
links. `vq schema describe` gives the rules without example files.

Examples:
  # The whole project
  vq validate

  # One directory
  vq validate mycampaign/session-3

  # One file
  vq validate Library/NPCs/grognard.md

  # Repair wikilinks
  vq validate --fix)"},
};

}  // namespace

// Compares whole paths, case included, so a parent and its subcommand do not get in each other's
// way: for "vq trash restore" the entry "vq trash" is passed over as unequal and the next one
// matches. The argument is only read during the call, so a view of a temporary string is fine. The
// result is an owned string that the caller may keep or change without touching the table.
std::string LongHelp(std::string_view command_path) {
  // A linear scan, because the entries are not in sorted order: "vq app install" stands before "vq
  // app add". A binary search would need the table sorted first. The binding is by reference, so
  // no pair is copied while scanning, and a new entry can go anywhere in the table.
  for (const auto& [path, text] : kTexts) {
    // The first match wins, so a second entry with the same path would compile but its text would
    // not be reached. The conversion is written out because a std::string is not built implicitly
    // from a string_view.
    if (path == command_path) return std::string(text);
  }
  // Having no entry is an ordinary outcome and not an error. "vq sync" is such a path, and so is
  // "vq trash list": a subcommand does not inherit the text of its parent. A misspelt key ends
  // here as well, without a message, so check the help output of a command after adding or
  // renaming its entry.
  return "";
}

}  // namespace vq::cli
